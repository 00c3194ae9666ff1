// How the layout follows the desktop's text size: the resolution taken, each
// edge scaled and rounded, and the way back.
#include "toolkit/scale.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kloverta {

// GoogleTest finds this through Rect's own namespace, so it has to stay outside the unnamed one
// below.
void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

namespace {

TEST(LayoutScaleTest, TakesTheResolutionRoundedAndNeverBelowTheBase) {
  struct Row {
    double given;
    int dpi;
  };
  // Fractions go to the nearest whole number: 96 * 1.15 = 110.4 gives 110, and 119.5 gives 120.
  // Zero, negative and small values give 96, and a huge one stops at 768.
  const Row rows[] = {
      {96, 96}, {120, 120}, {144, 144}, {96 * 1.15, 110}, {119.5, 120},
      {72, 96}, {0, 96},    {-1, 96},   {1e9, 768},       {97, 97},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    EXPECT_EQ(LayoutScale::ForResolution(row.given).dpi(), row.dpi);
  }
  EXPECT_TRUE(LayoutScale().IsIdentity());
  EXPECT_TRUE(LayoutScale::ForResolution(72).IsIdentity());
}

struct RectCase {
  const char* name;
  int dpi;
  Rect logical;
  Rect device;
};

// Names repeat between rows, so the resolution is needed to tell them apart.
void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name << " at " << c.dpi; }

class LayoutScaleRectTest : public ::testing::TestWithParam<RectCase> {};

// A size is the difference of two rounded edges. For "view" at 144 the top 35 becomes 52.5, so 53,
// and the bottom 600 becomes 900: the height is 847, where 565 scaled by itself would round to
// 848.
TEST_P(LayoutScaleRectTest, EdgesScaleAndRoundHalvesAwayFromZero) {
  const RectCase& c = GetParam();
  const LayoutScale scale = LayoutScale::ForResolution(c.dpi);
  EXPECT_EQ(scale.ToDevice(c.logical), c.device);
  EXPECT_EQ(scale.ToLogical(c.device), c.logical) << "the way back";
}

// With no name generator the rows are numbered, so their names may hold spaces and repeat.
INSTANTIATE_TEST_SUITE_P(Rows, LayoutScaleRectTest,
                         ::testing::Values(RectCase{"refresh", 96, {485, 5, 60, 20}, {485, 5, 60, 20}},
                                           RectCase{"refresh", 120, {485, 5, 60, 20}, {606, 6, 75, 25}},
                                           RectCase{"refresh", 144, {485, 5, 60, 20}, {728, 8, 90, 30}},
                                           RectCase{"stop", 120, {445, 5, 35, 20}, {556, 6, 44, 25}},
                                           RectCase{"view", 144, {0, 35, 800, 565}, {0, 53, 1200, 847}},
                                           RectCase{"login label", 120, {10, 15, 40, 15}, {13, 19, 50, 19}},
                                           RectCase{"hidden splash", 120, {-1000, 0, 800, 600}, {-1250, 0, 1000, 750}},
                                           RectCase{"hidden splash", 144, {-1000, 0, 800, 600}, {-1500, 0, 1200, 900}},
                                           RectCase{"a pixel off the edge", 144, {-1, -3, 1, 1}, {-2, -5, 2, 2}}));

TEST(LayoutScaleTest, SizesAndTheWayBackAtEveryValue) {
  for (const int dpi : {96, 110, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    const LayoutScale scale = LayoutScale::ForResolution(dpi);
    for (int value = -2000; value <= 2000; ++value) {
      // Above 96 a device pixel is smaller than a logical one, so the half pixel that rounding can
      // cost is under half a logical one, and rounding back recovers the value.
      ASSERT_EQ(scale.ToLogical(scale.ToDevice(value)), value) << value;
    }
  }
  const LayoutScale scale = LayoutScale::ForResolution(120);
  EXPECT_EQ(scale.ToDevice(Size{800, 600}), (Size{1000, 750}));
  EXPECT_EQ(scale.ToDevice(Size{380, 100}), (Size{475, 125}));
  EXPECT_EQ(scale.ToLogical(Size{1001, 751}), (Size{801, 601}));
}

// The main window, frame included, stays within the screen's work area: the
// largest scale at which it fits, never more than the desktop's, never less
// than the layout's own size in the screen's pixels.
TEST(LayoutScaleTest, FittedToTheRoomOnlyWhereItWouldNotFit) {
  struct Row {
    const char* name;
    double desktop_dpi;
    Size room;
    int least_dpi;
    int dpi;
  };
  const Row rows[] = {
      {"fits: unchanged", 144, {1278, 999}, 96, 144},
      {"fits exactly", 144, {1200, 900}, 96, 144},
      {"a pixel short", 144, {1199, 900}, 96, 143},
      {"five times the text on 1280 x 1024", 480, {1278, 999}, 96, 153},
      {"as wide as the screen allows, not as high", 192, {1920, 1000}, 96, 160},
      {"smaller than the layout: cut as before", 96, {638, 455}, 96, 96},
      {"doubled pixels on 1280 x 800", 96, {639, 387}, 48, 61},
      {"doubled pixels, the least", 96, {100, 100}, 48, 48},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LayoutScale fitted =
        LayoutScale::ForResolution(row.desktop_dpi).FittedTo({800, 600}, row.room, row.least_dpi);
    EXPECT_EQ(fitted.dpi(), row.dpi);
    if (row.dpi > row.least_dpi) {
      const Size size = fitted.ToDevice(Size{800, 600});
      EXPECT_TRUE(size.width <= row.room.width && size.height <= row.room.height);
    }
  }
}

// Controls that meet in the table meet on the screen: edges, not sizes, are
// rounded.
TEST(LayoutScaleTest, ControlsThatMeetStillMeet) {
  for (const int dpi : {110, 120, 144}) {
    SCOPED_TRACE(dpi);
    const LayoutScale scale = LayoutScale::ForResolution(dpi);
    for (int x = 0; x < 200; ++x) {
      // At 120 with x = 2 the shared edge 9 becomes 11.25, so 11 for both; a left edge of 3 plus a
      // separately rounded width of 9 would overlap by one.
      const Rect left = scale.ToDevice(Rect{x, 0, 7, 10});
      const Rect right = scale.ToDevice(Rect{x + 7, 0, 5, 10});
      ASSERT_EQ(left.x + left.width, right.x) << x;
    }
  }
}

}  // namespace
}  // namespace kloverta
