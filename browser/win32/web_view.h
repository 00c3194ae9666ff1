// The system's browser control behind BrowserEngine, made in this process:
// what OpenBrowserEngine gives the program and the tests on Windows.
#pragma once

#include <memory>

#include "browser/browser_view.h"

namespace kloverta::win32_detail {

// Its Prepare has nothing to do: the control starts within the window that
// hosts it, and OLE with the first view. A view the control cannot be
// hosted in still downloads pages.
std::unique_ptr<BrowserEngine> OpenWin32Engine(Toolkit& toolkit);

}  // namespace kloverta::win32_detail
