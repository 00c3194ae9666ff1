// Where Tab and Shift+Tab take the focus, on a window drawn as a row of
// controls in creation order: 'S' a tab stop, '-' a control that is not one
// (a label, a picture, the browser's host, a hidden or disabled button); in
// lower case ('s', 'x') the control that has the focus, itself or inside it.
#include "toolkit/tab_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kloverta {
namespace {

constexpr int kNone = -1;

// The program's main window: the splash picture (10), the search field (7),
// «Поиск», «240/360», «720», «480» (8, 9, 18, 17), the browser's host (2),
// «<<<», «Стоп», «Обновить», «>>>» (3 to 6).
constexpr char kMain[] = "-SSSSS-SSSS";

struct TabCase {
  const char* name;
  std::string window;
  TabDirection direction;
  int expected;  // position in `window`, or kNone
};

std::string WithFocusAt(std::string window, std::size_t at) {
  window[at] = window[at] == 'S' ? 's' : 'x';
  return window;
}

std::vector<TabControl> Controls(const std::string& window) {
  std::vector<TabControl> controls;
  for (char c : window) controls.push_back({c == 'S' || c == 's', c == 's' || c == 'x'});
  return controls;
}

class TabOrderTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabOrderTest, FocusGoesToTheNextStop) {
  const TabCase& c = GetParam();
  const std::optional<std::size_t> next = NextTabStop(Controls(c.window), c.direction);
  EXPECT_EQ(next ? static_cast<int>(*next) : kNone, c.expected);
}

constexpr auto kForwards = TabDirection::kForwards;
constexpr auto kBackwards = TabDirection::kBackwards;

INSTANTIATE_TEST_SUITE_P(
    Windows, TabOrderTest,
    ::testing::Values(TabCase{"field_to_search_button", WithFocusAt(kMain, 1), kForwards, 2},
                      TabCase{"last_wraps_to_first_past_the_picture", WithFocusAt(kMain, 10), kForwards, 1},
                      TabCase{"first_wraps_back_to_last", WithFocusAt(kMain, 1), kBackwards, 10},
                      TabCase{"back_from_search_button_to_field", WithFocusAt(kMain, 2), kBackwards, 1},
                      TabCase{"over_the_host_forwards", WithFocusAt(kMain, 5), kForwards, 7},
                      TabCase{"over_the_host_backwards", WithFocusAt(kMain, 7), kBackwards, 5},
                      TabCase{"from_the_page_to_the_stop_after_its_host", WithFocusAt(kMain, 6), kForwards, 7},
                      TabCase{"from_the_page_back_to_the_stop_before_its_host", WithFocusAt(kMain, 6), kBackwards, 5},
                      TabCase{"from_nothing_to_the_first_stop", kMain, kForwards, 1},
                      TabCase{"from_nothing_back_to_the_last_stop", kMain, kBackwards, 10},
                      TabCase{"from_the_picture", WithFocusAt(kMain, 0), kForwards, 1},
                      TabCase{"from_the_picture_backwards", WithFocusAt(kMain, 0), kBackwards, 10},
                      // The address window: label, field, label, masked field, label, field.
                      TabCase{"from_a_label_forwards", "-SxS-S", kForwards, 3},
                      TabCase{"from_a_label_backwards", "-SxS-S", kBackwards, 1},
                      TabCase{"from_the_first_label_back_to_the_last_stop", "xS-S-S", kBackwards, 5},
                      TabCase{"address_last_wraps", "-S-S-s", kForwards, 1},
                      // 240/360 hidden, 720 disabled.
                      TabCase{"skips_hidden_and_disabled", "-Ss--S-SSSS", kForwards, 5},
                      TabCase{"skips_them_backwards", "-SS--s-SSSS", kBackwards, 2},
                      TabCase{"the_only_stop_keeps_the_focus", "-s-", kForwards, 1},
                      TabCase{"the_only_stop_keeps_it_backwards", "-s-", kBackwards, 1},
                      TabCase{"the_only_stop_from_elsewhere", "x-S", kBackwards, 2},
                      TabCase{"the_last_claim_to_the_focus_counts", "sSxSS", kForwards, 3},
                      TabCase{"no_stop_from_nothing", "---", kForwards, kNone},
                      TabCase{"no_stop_from_a_control", "-x-", kBackwards, kNone},
                      TabCase{"no_controls", "", kForwards, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab from each stop in turn visits every stop once and comes back, in
// creation order one way and the reverse the other.
TEST(TabCycleTest, EachDirectionVisitsEveryStopOnceAndComesBack) {
  for (TabDirection direction : {kForwards, kBackwards}) {
    SCOPED_TRACE(direction == kForwards ? "forwards" : "backwards");
    std::vector<TabControl> controls = Controls(kMain);
    std::vector<int> visited;
    for (int step = 0; step < 10; ++step) {
      const std::optional<std::size_t> next = NextTabStop(controls, direction);
      ASSERT_TRUE(next);
      for (TabControl& control : controls) control.focused = false;
      controls[*next].focused = true;
      visited.push_back(static_cast<int>(*next));
    }
    const std::vector<int> expected = direction == kForwards ? std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 1}
                                                             : std::vector<int>{10, 9, 8, 7, 5, 4, 3, 2, 1, 10};
    EXPECT_EQ(visited, expected);
  }
}

}  // namespace
}  // namespace kloverta
