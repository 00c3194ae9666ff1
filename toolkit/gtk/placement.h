// Where a new top-level window goes: its outer rectangle (client area plus
// the window manager's frame) centred on the primary monitor, cut down to
// the monitor's size when larger.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "toolkit/toolkit.h"

namespace kloverta {

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct Placement {
  int x = 0;  // outer rectangle, root coordinates
  int y = 0;
  Size client;
};

// The rule itself, on plain numbers.
Placement CentredPlacement(Rect monitor, Size client, FrameExtents frame);

// The primary monitor's full rectangle.
Rect PrimaryMonitor(GdkDisplay* display);

// Asks the window manager, before `window` (realized, not yet mapped) is
// shown, what frame it is going to give it. No frame when there is no window
// manager or it does not answer in time.
FrameExtents RequestFrameExtents(GtkWidget* window);

// The frame the window manager has put around a mapped window, if it says.
std::optional<FrameExtents> ReadFrameExtents(GdkWindow* window);

}  // namespace kloverta
