// ATL.DLL's control containment, found at run time: the system's ATL has no
// import library in the cross toolchain, and a system without it must still
// run the program (with an empty browser area).
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace kloverta::win32_detail {

// Loads ATL.DLL once and registers its "AtlAxWin" window class. False when
// the library or its entry points are missing or the class cannot be
// registered; later calls give the same answer without trying again.
bool InitAtlHosting();

// The control that an "AtlAxWin" window hosts, with a reference the caller
// releases; nullptr when there is none.
IUnknown* HostedControl(HWND container);

}  // namespace kloverta::win32_detail
