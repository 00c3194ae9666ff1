// Where a new window goes: centred on the screen, cut to it when larger.
#include "toolkit/placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kloverta {

// Has to stand in the namespace of Size, outside the unnamed one, for GoogleTest to find it by
// argument-dependent lookup when a comparison fails.
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "x" << size.height; }

namespace {

// The first four fields after the name are the input and the expected result follows: outer is
// client plus frame, cut to the screen, and placed is outer less the frame.
struct PlacementCase {
  const char* name;
  Rect screen;
  Size client;
  FrameExtents frame;  // left, right, top, bottom
  int x, y;            // the outer rectangle's corner
  Size outer;
  Size placed;  // the client area that is left
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class PlacementRuleTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementRuleTest, OuterRectangleCentredAndCutToTheScreen) {
  const PlacementCase& c = GetParam();
  const Placement placement = CentredPlacement(c.screen, c.client, c.frame);
  EXPECT_EQ(placement.x, c.x);
  EXPECT_EQ(placement.y, c.y);
  EXPECT_EQ(placement.outer, c.outer);
  EXPECT_EQ(placement.client, c.placed);
}

// The corner is the screen's origin plus half the space left, rounded down: "framed" is 802 by
// 625, so x is (1280 - 802) / 2 = 239 and y is 399 / 2 = 199. On the second monitor x is 1920 +
// 449 = 2369. A window cut to the screen loses client area, not frame: 640 - 2 = 638 and 480 - 25
// = 455. Where the frame alone exceeds the screen, the client area stays at 1 by 1 instead of
// going negative.
INSTANTIATE_TEST_SUITE_P(
    Rule, PlacementRuleTest,
    ::testing::Values(
        PlacementCase{"no_frame", {0, 0, 1280, 1024}, {800, 600}, {}, 240, 212, {800, 600}, {800, 600}},
        PlacementCase{"framed", {0, 0, 1280, 1024}, {800, 600}, {1, 1, 20, 5}, 239, 199, {802, 625}, {800, 600}},
        PlacementCase{
            "odd_difference", {0, 0, 1281, 1025}, {800, 600}, {1, 2, 20, 4}, 239, 200, {803, 624}, {800, 600}},
        PlacementCase{"small_screen", {0, 0, 640, 480}, {800, 600}, {1, 1, 20, 5}, 0, 0, {640, 480}, {638, 455}},
        PlacementCase{"only_too_wide", {0, 0, 700, 1024}, {800, 600}, {4, 4, 30, 4}, 0, 195, {700, 634}, {692, 600}},
        PlacementCase{"only_too_tall", {0, 0, 1920, 500}, {800, 600}, {}, 560, 0, {800, 500}, {800, 500}},
        PlacementCase{"exact_fit", {0, 0, 1024, 768}, {1008, 729}, {8, 8, 31, 8}, 0, 0, {1024, 768}, {1008, 729}},
        PlacementCase{"sizing_frame", {0, 0, 1024, 768}, {800, 600}, {8, 8, 31, 8}, 104, 64, {816, 639}, {800, 600}},
        PlacementCase{"frame_wider_than_the_screen", {0, 0, 10, 10}, {5, 5}, {10, 10, 10, 10}, 0, 0, {10, 10}, {1, 1}},
        PlacementCase{
            "second_monitor", {1920, 0, 1280, 1024}, {380, 100}, {1, 1, 20, 1}, 2369, 451, {382, 121}, {380, 100}},
        PlacementCase{"left_of_origin", {-1280, -24, 1280, 1024}, {800, 600}, {}, -1040, 188, {800, 600}, {800, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta
