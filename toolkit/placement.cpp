/*
 * Pure arithmetic: limits the outer size to the screen, centres that, then takes the frame off
 * again.
 */
#include "toolkit/placement.h"

#include <algorithm>

namespace kloverta {

Placement CentredPlacement(Rect screen, Size client, FrameExtents frame) {
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  Placement placement;
  // A 1000x500 client with 4, 4, 24, 4 of frame on an 800x600 screen gives outer 800x528 at (0,
  // 36), client 792x500.
  placement.outer = {std::min(client.width + frame_width, screen.width),
                     std::min(client.height + frame_height, screen.height)};
  placement.x = screen.x + (screen.width - placement.outer.width) / 2;
  placement.y = screen.y + (screen.height - placement.outer.height) / 2;
  placement.client = {std::max(placement.outer.width - frame_width, 1),
                      std::max(placement.outer.height - frame_height, 1)};
  return placement;
}

}  // namespace kloverta
