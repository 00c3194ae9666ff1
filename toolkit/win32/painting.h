// Getting the screen up to date and showing that the program is busy. Apart
// from the windows because the busy cursor reaches every window of the
// thread, the browser's page included, whichever window it belongs to.
#pragma once

#include <windows.h>

namespace kloverta {

// Paints what is out of date in `window` and its children now.
void PaintNow(HWND window);

// While `cursor` is not null, whatever cursor a window of this thread picks
// is replaced by it, through a hook kept in `hook`; a null `cursor` takes
// the hook away.
void HookBusyCursor(HHOOK& hook, HCURSOR cursor);

// Lets `under`, the window under the pointer at `point`, choose its cursor
// again, as if the mouse had moved.
void LetChooseCursor(HWND under, POINT point);

}  // namespace kloverta
