// Names for assistive technology on Windows (MSAA), and tooltips.
//
// Windows names a control by its caption, and a text field by the label
// created just before it; a control with neither, or whose caption a screen
// reader would spell out, gets its name here.
#pragma once

#include <windows.h>

#include <string_view>

namespace kloverta {

// Sets the MSAA name of `hwnd` itself (OBJID_CLIENT, CHILDID_SELF), through
// the system's annotation service. False when the service is missing or
// refuses; the control then keeps the name Windows gives it.
bool SetAccessibleName(HWND hwnd, std::wstring_view name);

// Shows `text` as a tooltip over `control`, from a tooltip window owned by
// the control's top-level window (created on first use, kept in `tooltip`).
// False when the tooltip could not be made.
bool AddTooltip(HWND& tooltip, HWND control, std::wstring_view text);

}  // namespace kloverta
