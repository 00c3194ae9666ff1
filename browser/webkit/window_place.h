// Where a window that a page opens goes: on the primary screen's work area,
// centred and no larger than it, frame included, whatever size the page asked
// for; the window manager would otherwise put it where it happens to fit, in
// part below the screen.
#pragma once

#include <gtk/gtk.h>

namespace kloverta::webkit_detail {

// Before `window` is shown, with its default size set: that size cut to the
// work area and the window centred on it; once it is mapped, put right if
// its frame turned out larger than the program's other windows'.
void PlaceWithinWorkArea(GtkWindow* window);

}  // namespace kloverta::webkit_detail
