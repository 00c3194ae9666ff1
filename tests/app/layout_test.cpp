// The control table's own rules, which the start-up relies on.
#include "app/layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kloverta {
namespace {

// Pairs a window's row with the splash it should have. `row` is a function, so the table is
// fetched inside the test and not while the parameters are being built.
struct WindowCase {
  const char* name;
  const WindowRow& (*row)();
  int splash_control;  // 0: the window has no splash
};

class LayoutTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LayoutTest, PicturesHaveAPictureAndAtMostOneIsTheSplash) {
  const WindowRow& window = GetParam().row();
  for (const ControlRow& row : window.controls) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.kind == ControlKind::Picture, row.picture != picture::None);
    // Reads as an implication: a row marked splash must be a picture, while rows without the mark
    // pass.
    EXPECT_TRUE(!row.splash || row.kind == ControlKind::Picture);
  }
  EXPECT_LE(std::ranges::count_if(window.controls, &ControlRow::splash), 1);
  const ControlRow* splash = SplashRowOf(window);
  // A null result becomes 0, the number that stands for no splash in the case table.
  EXPECT_EQ(splash != nullptr ? splash->number : 0, GetParam().splash_control);
}

// What a button does is in its row; the shell finds it there by number.
TEST_P(LayoutTest, ButtonsAndOnlyButtonsHaveACommand) {
  for (const ControlRow& row : GetParam().row().controls) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.kind == ControlKind::PushButton, row.command.command != Command::None);
    EXPECT_EQ(CommandOf(row.number).command, row.command.command);
    EXPECT_EQ(CommandOf(row.number).quality, row.command.quality);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, LayoutTest,
                         ::testing::Values(WindowCase{"Main", MainWindowRow, control::SplashImage},
                                           WindowCase{"Address", AddressWindowRow, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta
