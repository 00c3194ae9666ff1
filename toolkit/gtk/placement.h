// What GTK and X11 tell of where a new top-level window goes: the primary
// monitor and the frame the window manager puts around the window. The rule
// itself is the portable one (toolkit/placement.h).
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "toolkit/placement.h"
#include "toolkit/toolkit.h"

namespace kloverta {

// The primary monitor, or the first when none is marked primary; nullptr
// when there is none.
GdkMonitor* PrimaryOrFirstMonitor(GdkDisplay* display);

// That monitor's full rectangle.
Rect PrimaryMonitor(GdkDisplay* display);

// Asks the window manager, before `window` (realized, not yet mapped) is
// shown, what frame it is going to give it. No frame when there is no window
// manager or it does not answer in time.
FrameExtents RequestFrameExtents(GtkWidget* window);

// The frame the window manager has put around a mapped window, if it says.
std::optional<FrameExtents> ReadFrameExtents(GdkWindow* window);

}  // namespace kloverta
