// The keys as a window without a dialog manager has them: Tab and Shift+Tab
// walk the tab stops, every other key goes to the focused control alone.
// Kept apart from the windows because GTK's own idea of the keys (arrows and
// Ctrl+Tab moving the focus, Enter clicking) is what has to be undone, and
// that is a matter of keys, not of windows.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "toolkit/tab_order.h"

namespace kloverta {

// Which way Tab or Shift+Tab, without Ctrl, Alt or Super, moves the focus;
// nothing for any other key.
std::optional<TabDirection> TabKeyDirection(const GdkEventKey* event);

// Space without Ctrl, Alt or Super: what a focused push button clicks on.
bool IsPlainSpace(const GdkEventKey* event);

// `control` holds `focus`, itself or somewhere inside it (the page inside
// its host).
bool HoldsFocus(GtkWidget* control, GtkWidget* focus);

// Gives the focus to a tab stop reached by Tab; a text field arrives with
// its whole text selected, ready to be typed over.
void FocusTabStop(GtkWidget* widget, bool text_field);

}  // namespace kloverta
