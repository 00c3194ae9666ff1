#include "toolkit/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kloverta {
namespace {

// value * numerator / denominator, the halves away from zero.
int MulDivRounded(int value, int numerator, int denominator) {
  // Widened before multiplying, since the product of two ints can overflow an int.
  const std::int64_t product = std::int64_t{value} * numerator;
  const std::int64_t half = denominator / 2;
  // Division cuts towards zero, so a negative product is rounded as a positive one and negated
  // again: at 120 dpi, 2 gives (240 + 48) / 96 = 3 and -2 gives -3.
  const std::int64_t quotient = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(quotient);
}

}  // namespace

LayoutScale LayoutScale::ForResolution(double dpi) {
  // Far beyond any screen: a broken setting must not make windows of
  // impossible sizes.
  constexpr double kMostDpi = kBaseDpi * 8;
  // Written as a negation so that NaN, which fails every comparison, also ends here and never
  // reaches lround.
  if (!(dpi > kBaseDpi)) return LayoutScale(kBaseDpi);
  if (dpi > kMostDpi) dpi = kMostDpi;
  return LayoutScale(static_cast<int>(std::lround(dpi)));
}

LayoutScale LayoutScale::FittedTo(Size client, Size room, int least_dpi) const {
  const auto fits = [&](int dpi) {
    const Size size = LayoutScale(dpi).ToDevice(client);
    return size.width <= room.width && size.height <= room.height;
  };
  if (fits(dpi_) || client.width <= 0 || client.height <= 0) return *this;
  // The nearest from above, then down past the rounding.
  const std::int64_t by_width = std::int64_t{room.width} * kBaseDpi / client.width;
  const std::int64_t by_height = std::int64_t{room.height} * kBaseDpi / client.height;
  int dpi = static_cast<int>(std::min<std::int64_t>({by_width, by_height, dpi_}));
  while (dpi > least_dpi && !fits(dpi)) --dpi;
  return LayoutScale(std::max({dpi, least_dpi, 1}));
}

int LayoutScale::ToDevice(int logical) const { return MulDivRounded(logical, dpi_, kBaseDpi); }
// Undoes ToDevice, as dpi_ is never below 96: at 120 dpi, 2 becomes 3, and 3 * 96 / 120 = 2.4 goes
// back to 2.
int LayoutScale::ToLogical(int device) const { return MulDivRounded(device, kBaseDpi, dpi_); }

Size LayoutScale::ToDevice(Size logical) const { return {ToDevice(logical.width), ToDevice(logical.height)}; }
Size LayoutScale::ToLogical(Size device) const { return {ToLogical(device.width), ToLogical(device.height)}; }

Rect LayoutScale::ToDevice(Rect logical) const {
  const int left = ToDevice(logical.x);
  const int top = ToDevice(logical.y);
  // The width is the distance between scaled edges. At 120 dpi, x 1 and width 1 give edges 1 and
  // 3, so width 2, and a neighbour at x 2 starts exactly at 3; scaling the width alone would give
  // 1 and leave a gap.
  return {left, top, ToDevice(logical.x + logical.width) - left, ToDevice(logical.y + logical.height) - top};
}

Rect LayoutScale::ToLogical(Rect device) const {
  const int left = ToLogical(device.x);
  const int top = ToLogical(device.y);
  return {left, top, ToLogical(device.x + device.width) - left, ToLogical(device.y + device.height) - top};
}

}  // namespace kloverta
