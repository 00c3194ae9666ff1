// Where a new top-level window goes: its outer rectangle (the client area
// and the frame around it) centred on the primary screen, cut down to the
// screen's size when larger. The backends measure the screen and the frame;
// the rule is here.
#pragma once

#include "toolkit/toolkit.h"

namespace kloverta {

// The frame's width on each side of the client area.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct Placement {
  int x = 0;  // the outer rectangle, in screen coordinates
  int y = 0;
  Size outer;
  Size client;  // what is left inside the frame; at least 1 by 1
};

Placement CentredPlacement(Rect screen, Size client, FrameExtents frame);

}  // namespace kloverta
