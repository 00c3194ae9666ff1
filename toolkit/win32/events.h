// Where the window system's messages become the program's events: which
// window procedure call belongs to which toolkit, and which notifications
// the program is told of. Apart from the windows and controls that send
// them, so that what the program hears, and in which order, is read in one
// place.
#pragma once

#include <windows.h>

#include <optional>

namespace kloverta {

// The object a window of ours was made for (the creation parameter), kept
// with the window from WM_NCCREATE on; nullptr for a message before that.
void* CreatorOf(HWND hwnd, UINT message, LPARAM lparam);

// The control whose WM_COMMAND notification the program is told of (a
// click, a change of text, the focus coming or going); nothing for a
// command or another notification.
std::optional<int> ReportedControl(WPARAM wparam, LPARAM lparam);

// The kinds of WM_SIZE the program is told of: a minimised window has not
// changed size for it.
bool IsReportedSize(WPARAM kind);

}  // namespace kloverta
