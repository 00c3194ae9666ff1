// The program's top-level windows as the window manager sees them: the
// boxes and borders their frames offer, the frame it has put on, and the
// room the screen leaves. Apart from the rest of the toolkit because it is
// the window manager's side of a window, which answers late or not at all.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "toolkit/placement.h"
#include "toolkit/scale.h"
#include "toolkit/toolkit.h"

namespace kloverta {

// Which boxes and borders the frame of `window` (realized, not yet mapped)
// offers: the style bits of toolkit.h.
void SetWindowManagerHints(GdkWindow* window, unsigned style);

// The window's outer rectangle, frame included, in root coordinates.
GdkRectangle OuterRect(GdkWindow* window);
// The frame around a mapped window, as measured from `outer`, its outer
// rectangle (OuterRect), which takes round trips to the X server to read.
FrameExtents MeasuredFrame(GdkWindow* window, const GdkRectangle& outer);

// `scale`, cut if need be so that a window of `logical_client` in `frame`
// fits the primary monitor's work area; nothing when there is no monitor.
std::optional<LayoutScale> FittedToWorkArea(GdkDisplay* display, const LayoutScale& scale, Size logical_client,
                                            const FrameExtents& frame);

// The style that sets GTK's text at `dpi`, inherited from window to widget.
std::string TextDpiCss(int dpi);

}  // namespace kloverta
