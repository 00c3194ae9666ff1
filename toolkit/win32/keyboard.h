// The keys as the program's windows have them: Tab and Shift+Tab walk the
// tab stops, Enter in a text field does nothing, and a window made active
// again gives the focus back where it was. The program's windows are not
// dialog boxes, so none of this comes from the system; it is kept apart
// from the windows as a dialog manager is.
#pragma once

#include <windows.h>

#include <optional>

#include "toolkit/tab_order.h"

namespace kloverta {

// The accelerators that turn Tab and Shift+Tab into the commands TabCommand
// reads; nullptr when they cannot be made.
HACCEL CreateTabKeys();
// Which way a WM_COMMAND from those accelerators moves the focus; nothing
// for any other command.
std::optional<TabDirection> TabCommand(WPARAM wparam, LPARAM lparam);

// Enter, or Ctrl+Enter, as a typed character.
bool IsEnterChar(const MSG& msg);
bool IsEdit(HWND hwnd);
bool IsEnabledTabStop(HWND hwnd);

// Gives the focus to a tab stop reached by Tab; a text field arrives with
// its whole text selected, ready to be typed over.
void FocusTabStop(HWND hwnd);

// The focus, if it is in `window` (a top-level window); nullptr otherwise.
HWND FocusWithin(HWND window);

}  // namespace kloverta
