// How the layout follows the size of the desktop's text. The program's
// coordinates are those of text at 96 dots per inch; where the desktop's
// text is larger, every edge is multiplied by dpi / 96 and rounded to the
// nearest pixel, halves away from zero (as MulDiv rounds), the way Windows
// enlarges a program that does not know of DPI. Edges rather than sizes, so
// that controls that meet in the table still meet. Smaller text leaves the
// layout as it is: its captions fit anyway. Larger text grows the layout no
// further than the screen holds the main window (FittedTo).
#pragma once

#include "toolkit/toolkit.h"

namespace kloverta {

class LayoutScale {
 public:
  static constexpr int kBaseDpi = 96;

  LayoutScale() = default;
  // The desktop's text resolution, as the system gives it (fractions and
  // values below 96 included; anything not above 0 counts as 96).
  static LayoutScale ForResolution(double dpi);

  // This scale, or a smaller one where a window of `client` (layout units)
  // would not fit `room` (pixels: the screen's work area less the window's
  // frame): the largest at which it fits, so that none of the window's
  // controls is off the screen. Never below `least_dpi`, where the layout
  // is as large as at 96 dpi on a screen of plain pixels (a screen whose
  // pixels are doubled takes 48); a window too large even then is cut to
  // the screen as before.
  LayoutScale FittedTo(Size client, Size room, int least_dpi = kBaseDpi) const;

  int dpi() const { return dpi_; }
  bool IsIdentity() const { return dpi_ == kBaseDpi; }

  int ToDevice(int logical) const;
  int ToLogical(int device) const;
  Size ToDevice(Size logical) const;
  Size ToLogical(Size device) const;
  Rect ToDevice(Rect logical) const;
  Rect ToLogical(Rect device) const;

 private:
  explicit LayoutScale(int dpi) : dpi_(dpi) {}
  int dpi_ = kBaseDpi;
};

}  // namespace kloverta
