// The program's top-level windows as the window system frames and places
// them. Apart from the rest of the toolkit because the frame, and where the
// first window shows, are the system's and the starter's to decide, not
// the program's.
#pragma once

#include <windows.h>

#include "toolkit/toolkit.h"

namespace kloverta {

// The window styles for the style bits of toolkit.h.
DWORD FrameStyle(unsigned style);

// How to show the next window: the first takes the state the program was
// started in.
int FirstShowCommand();

// Centres `hwnd` on the screen with a client area of `client` pixels, or cut
// to the screen.
void PlaceCentred(HWND hwnd, Size client);

}  // namespace kloverta
