// What every window-system backend promises the program, checked on the
// program's own windows (app/layout.cpp). Each backend's test gives a driver
// that opens its toolkit and acts as a user of that system would:
//
//   struct Driver {
//     // false for a toolkit in memory, where nothing but the program acts:
//     // the cases of the user's input are then left out.
//     static constexpr bool kInput;
//     std::unique_ptr<Toolkit> Open();
//     // What the system has sent so far has reached the toolkit and been handled.
//     void Settle(Toolkit&);
//     // With kInput only:
//     void PutPage(Toolkit&, int host);  // a focusable stand-in for the page inside a BrowserHost
//     void Focus(Toolkit&, int control);  // a BrowserHost's number: the page inside it
//     void Unfocus(Toolkit&, const WindowRow&);
//     int Focused(Toolkit&, const WindowRow&);  // the row's number, the host's for the page; -1: none
//     void PressTab(Toolkit&, const WindowRow&, bool shift);
//     void PressEnter(Toolkit&, const WindowRow&);
//     // Counts the Tab keys (with Shift or not) that reach `control` itself
//     // (a BrowserHost's number: the page) until TabsSeen.
//     void WatchTabs(Toolkit&, int control);
//     int TabsSeen(Toolkit&);
//     void Hide(Toolkit&, int control);
//     void Disable(Toolkit&, int control);
//     void RequestClose(Toolkit&, const WindowRow&);  // the close box
//     // Clicks `button` while Pause(milliseconds) runs, sent once the pause
//     // has begun and there in time for it; returns how often the button
//     // acted on the click before the pause was over.
//     int ClickDuringPause(Toolkit&, const WindowRow&, int button, int milliseconds);
//   };
//
// A backend instantiates the suite with
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, ToolkitContract, Driver);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/layout.h"
#include "assets/assets.h"
#include "codepage/cp1251.h"
#include "tests/support/layout_order.h"
#include "toolkit/toolkit.h"

namespace kloverta {

inline bool operator==(const Event& a, const Event& b) {
  return a.code == b.code && a.window == b.window && a.control == b.control;
}

inline void PrintTo(const Event& e, std::ostream* out) {
  *out << "{" << e.code << ", window " << e.window << ", control " << e.control << "}";
}

template <typename Driver>
class ToolkitContract : public ::testing::Test {
 protected:
  static constexpr int kSentinel = 9999;

  void SetUp() override {
    toolkit_ = driver_.Open();
    ASSERT_NE(toolkit_, nullptr) << "no window system";
  }
  void TearDown() override { toolkit_.reset(); }

  Toolkit& toolkit() { return *toolkit_; }

  // As the program opens a window of its table.
  void Open(const WindowRow& window) {
    ASSERT_TRUE(toolkit_->OpenWindow(window.number, window.caption, window.client, window.style));
    for (const ControlRow& row : window.controls) {
      if (row.kind == ControlKind::Picture) {
        ASSERT_TRUE(toolkit_->CreatePictureControl(row.number, row.rect, row.picture));
      } else {
        ASSERT_TRUE(toolkit_->CreateControl(row.number, row.kind, row.rect, row.text));
      }
    }
    toolkit_->Flush();
  }

  // Everything that has happened by now, up to a marker posted behind it.
  std::vector<Event> EventsSoFar() {
    driver_.Settle(*toolkit_);
    toolkit_->PostEvent({kSentinel, -1, 0});
    std::vector<Event> events;
    for (Event event = toolkit_->WaitEvent(); event.code != kSentinel; event = toolkit_->WaitEvent()) {
      events.push_back(event);
    }
    return events;
  }

  Driver driver_;
  std::unique_ptr<Toolkit> toolkit_;
};

TYPED_TEST_SUITE_P(ToolkitContract);

#define KLOVERTA_NEEDS_INPUT()                                                 \
  if constexpr (!TypeParam::kInput) {                                          \
    GTEST_SKIP() << "nobody but the program acts on a toolkit held in memory"; \
  } else

TYPED_TEST_P(ToolkitContract, OpensTheTablesWindowsWithTheirControlsAndReportsNothing) {
  for (const WindowRow* window : {&MainWindowRow(), &AddressWindowRow()}) {
    SCOPED_TRACE(window->number);
    this->Open(*window);
    EXPECT_EQ(this->toolkit().ClientSize(window->number), window->client);
    for (const ControlRow& row : window->controls) {
      SCOPED_TRACE(row.number);
      EXPECT_NE(this->toolkit().NativeHandle(row.number), nullptr);
      EXPECT_EQ(this->toolkit().ControlRect(row.number), row.rect);
      if (contract::HasText(row.kind)) {
        EXPECT_EQ(this->toolkit().GetText(row.number), row.text);
      }
    }
  }
  EXPECT_EQ(this->EventsSoFar(), std::vector<Event>{}) << "opening is no change of size, focus or text";
}

TYPED_TEST_P(ToolkitContract, OpeningAUsedNumberReplacesTheWindowAndClosingTakesItsControls) {
  const WindowRow& window = AddressWindowRow();
  this->Open(window);
  ASSERT_TRUE(this->toolkit().OpenWindow(window.number, window.caption, {200, 100}, window.style));
  for (const ControlRow& row : window.controls) {
    EXPECT_EQ(this->toolkit().NativeHandle(row.number), nullptr) << row.number;
    EXPECT_EQ(this->toolkit().GetText(row.number), "") << row.number;
  }
  EXPECT_EQ(this->toolkit().ClientSize(window.number), (Size{200, 100}));
  // Controls go into the new window.
  const ControlRow& field = *contract::FirstOfKind(window, ControlKind::TextField);
  ASSERT_TRUE(this->toolkit().CreateControl(field.number, field.kind, {1, 2, 30, 20}, "a"));
  EXPECT_NE(this->toolkit().NativeHandle(field.number), nullptr);
  EXPECT_EQ(this->toolkit().GetText(field.number), "a");
  this->toolkit().CloseWindow(window.number);
  EXPECT_EQ(this->toolkit().NativeHandle(field.number), nullptr);
  EXPECT_EQ(this->toolkit().ClientSize(window.number), (Size{}));
  this->toolkit().CloseWindow(window.number);  // not open: ignored
  this->toolkit().CloseWindow(77);
  EXPECT_EQ(this->EventsSoFar(), std::vector<Event>{});
}

TYPED_TEST_P(ToolkitContract, TextsCrossTheSeamAsWindows1251) {
  const WindowRow& window = MainWindowRow();
  ASSERT_TRUE(this->toolkit().OpenWindow(window.number, window.caption, window.client, window.style));
  const std::string_view texts[] = {"Кловерта"_w1251,
                                    "Адрес видеофайла :"_w1251,
                                    "Видео HD 720p"_w1251,
                                    "«Ёё» № €‰"_w1251,
                                    "квн"_w1251,
                                    "",
                                    "http://example.test/a?b=1&c=%EA"};
  int number = 30;
  for (const ControlKind kind :
       {ControlKind::TextField, ControlKind::MaskedTextField, ControlKind::PushButton, ControlKind::Label}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ++number;
    ASSERT_TRUE(this->toolkit().CreateControl(number, kind, {10, 7, 250, 20}, texts[0]));
    EXPECT_EQ(this->toolkit().GetText(number), texts[0]);
    for (const std::string_view text : texts) {
      SCOPED_TRACE(Cp1251ToUtf8(text));
      this->toolkit().SetText(number, text);
      EXPECT_EQ(this->toolkit().GetText(number), text);
    }
  }
  EXPECT_EQ(this->toolkit().GetText(77), "") << "no such control";
}

TYPED_TEST_P(ToolkitContract, MovedControlReportsItsNewRectangle) {
  const WindowRow& window = MainWindowRow();
  this->Open(window);
  const ControlRow& host = *contract::FirstOfKind(window, ControlKind::BrowserHost);
  const ControlRow& splash = *SplashRowOf(window);
  struct Case {
    int control;
    Rect rect;
  };
  const Case cases[] = {
      {host.number, {0, 35, 1000, 700}},     // the window grew
      {host.number, {0, 35, 640, 445}},      // and shrank
      {host.number, {-1000, 35, 800, 565}},  // out of sight
      {splash.number, {-1000, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    this->toolkit().MoveControl(c.control, c.rect);
    EXPECT_EQ(this->toolkit().ControlRect(c.control), c.rect);
  }
  this->toolkit().MoveControl(77, {1, 2, 3, 4});  // no such control: ignored
  EXPECT_EQ(this->toolkit().ControlRect(77), Rect{});
  EXPECT_EQ(this->EventsSoFar(), std::vector<Event>{}) << "moving a control is no size change of the window";
}

TYPED_TEST_P(ToolkitContract, PicturesComeFromPngAndStayWithTheirControls) {
  ASSERT_TRUE(this->toolkit().DecodePicture(picture::Splash, SplashPng()));
  EXPECT_FALSE(this->toolkit().DecodePicture(11, std::span<const std::uint8_t>()));
  const WindowRow& window = MainWindowRow();
  ASSERT_TRUE(this->toolkit().OpenWindow(window.number, window.caption, window.client, window.style));
  const ControlRow& splash = *SplashRowOf(window);
  ASSERT_TRUE(this->toolkit().CreatePictureControl(splash.number, splash.rect, splash.picture));
  // A picture that does not exist leaves an empty area.
  ASSERT_TRUE(this->toolkit().CreatePictureControl(20, {0, 0, 50, 50}, 11));
  this->toolkit().ReleasePictures();
  this->toolkit().Flush();
  EXPECT_NE(this->toolkit().NativeHandle(splash.number), nullptr);
  EXPECT_EQ(this->toolkit().ControlRect(splash.number), splash.rect);
  EXPECT_EQ(this->toolkit().ControlRect(20), (Rect{0, 0, 50, 50}));
}

TYPED_TEST_P(ToolkitContract, PostedEventsComeInOrder) {
  const std::vector<Event> posted = {{ControlEvent, 0, 2}, {512, 1, 0}, {SizeEvent, 0, 0}};
  for (const Event& event : posted) this->toolkit().PostEvent(event);
  std::vector<Event> got;
  for (std::size_t n = 0; n < posted.size(); ++n) got.push_back(this->toolkit().WaitEvent());
  EXPECT_EQ(got, posted);
}

TYPED_TEST_P(ToolkitContract, CloseBoxAsksAndLeavesTheWindowOpen) {
  KLOVERTA_NEEDS_INPUT() {
    this->Open(MainWindowRow());
    this->Open(AddressWindowRow());
    this->EventsSoFar();
    for (const WindowRow* window : {&AddressWindowRow(), &MainWindowRow()}) {
      SCOPED_TRACE(window->number);
      this->driver_.RequestClose(this->toolkit(), *window);
      EXPECT_EQ(this->EventsSoFar(), (std::vector<Event>{{CloseEvent, window->number, 0}}));
      EXPECT_NE(this->toolkit().ClientSize(window->number), Size{}) << "closed by itself";
      EXPECT_NE(this->toolkit().NativeHandle(window->controls.back().number), nullptr);
    }
  }
}

// From nothing, from each stop and from the page, in both directions, in
// both windows: the focus goes round the tab stops in the table's order.
TYPED_TEST_P(ToolkitContract, TabAndShiftTabGoRoundTheStopsInTheTablesOrder) {
  KLOVERTA_NEEDS_INPUT() {
    this->Open(AddressWindowRow());
    this->Open(MainWindowRow());
    const int host = contract::FirstOfKind(MainWindowRow(), ControlKind::BrowserHost)->number;
    this->driver_.PutPage(this->toolkit(), host);
    for (const WindowRow* window : {&MainWindowRow(), &AddressWindowRow()}) {
      std::vector<int> starts = {-1};
      for (const ControlRow& row : contract::RowsOf(*window)) {
        if (contract::IsTabStop(row.kind) || row.kind == ControlKind::BrowserHost) starts.push_back(row.number);
      }
      for (const bool shift : {false, true}) {
        for (const int start : starts) {
          SCOPED_TRACE(testing::Message()
                       << "window " << window->number << (shift ? " Shift+Tab" : " Tab") << " from " << start);
          if (start == -1) {
            this->driver_.Unfocus(this->toolkit(), *window);
          } else {
            this->driver_.Focus(this->toolkit(), start);
          }
          ASSERT_EQ(this->driver_.Focused(this->toolkit(), *window), start);
          this->driver_.PressTab(this->toolkit(), *window, shift);
          EXPECT_EQ(this->driver_.Focused(this->toolkit(), *window), contract::NextStop(*window, start, shift));
        }
      }
    }
  }
}

// The toolkit moves the focus itself: neither a text field nor the page
// sees the key, and so a field's text is never touched by it.
TYPED_TEST_P(ToolkitContract, TabNeverReachesTheFocusedControlOrThePage) {
  KLOVERTA_NEEDS_INPUT() {
    const WindowRow& window = MainWindowRow();
    this->Open(window);
    const ControlRow& field = *contract::FirstOfKind(window, ControlKind::TextField);
    const int host = contract::FirstOfKind(window, ControlKind::BrowserHost)->number;
    this->driver_.PutPage(this->toolkit(), host);
    for (const int control : {field.number, host}) {
      SCOPED_TRACE(control);
      this->driver_.WatchTabs(this->toolkit(), control);
      for (const bool shift : {false, true}) {
        this->driver_.Focus(this->toolkit(), control);
        this->driver_.PressTab(this->toolkit(), window, shift);
        EXPECT_EQ(this->driver_.Focused(this->toolkit(), window), contract::NextStop(window, control, shift));
      }
      EXPECT_EQ(this->driver_.TabsSeen(this->toolkit()), 0);
    }
    EXPECT_EQ(this->toolkit().GetText(field.number), field.text);
  }
}

TYPED_TEST_P(ToolkitContract, TabSkipsHiddenAndDisabledStops) {
  KLOVERTA_NEEDS_INPUT() {
    const WindowRow& window = MainWindowRow();
    const std::vector<int> stops = contract::TabStopsOf(window);
    ASSERT_GE(stops.size(), 5u);
    struct Case {
      int hidden;
      int disabled;
      int from;
      int forwards;  // Tab from `from`; Shift+Tab then goes back to `from`
    };
    const Case cases[] = {{stops[2], stops[3], stops[1], stops[4]}, {stops[2], stops[1], stops[0], stops[3]}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.from);
      this->Open(window);
      this->driver_.Hide(this->toolkit(), c.hidden);
      this->driver_.Disable(this->toolkit(), c.disabled);
      this->driver_.Focus(this->toolkit(), c.from);
      this->driver_.PressTab(this->toolkit(), window, false);
      EXPECT_EQ(this->driver_.Focused(this->toolkit(), window), c.forwards);
      this->driver_.PressTab(this->toolkit(), window, true);
      EXPECT_EQ(this->driver_.Focused(this->toolkit(), window), c.from);
    }
  }
}

TYPED_TEST_P(ToolkitContract, EnterInATextFieldStartsNothing) {
  KLOVERTA_NEEDS_INPUT() {
    const WindowRow& window = MainWindowRow();
    this->Open(window);
    const ControlRow& field = *contract::FirstOfKind(window, ControlKind::TextField);
    this->driver_.Focus(this->toolkit(), field.number);
    this->EventsSoFar();
    this->driver_.PressEnter(this->toolkit(), window);
    EXPECT_EQ(this->EventsSoFar(), std::vector<Event>{});
    EXPECT_EQ(this->toolkit().GetText(field.number), field.text);
    EXPECT_EQ(this->driver_.Focused(this->toolkit(), window), field.number);
  }
}

// A click that comes while the program pauses is neither lost nor acted on
// then: it waits, and is handled once the program next asks for events.
TYPED_TEST_P(ToolkitContract, InputDuringAPauseWaitsUntilItEnds) {
  KLOVERTA_NEEDS_INPUT() {
    const WindowRow& window = MainWindowRow();
    this->Open(window);
    const int button = contract::FirstOfKind(window, ControlKind::PushButton)->number;
    this->driver_.Unfocus(this->toolkit(), window);
    this->EventsSoFar();
    EXPECT_EQ(this->driver_.ClickDuringPause(this->toolkit(), window, button, 1500), 0)
        << "acted on before the program asked for events";
    // The first marker lets what waited be handled; the second collects it.
    std::vector<Event> events = this->EventsSoFar();
    for (const Event& event : this->EventsSoFar()) events.push_back(event);
    EXPECT_EQ(events, (std::vector<Event>{{ControlEvent, window.number, button}}));
  }
}

#undef KLOVERTA_NEEDS_INPUT

REGISTER_TYPED_TEST_SUITE_P(ToolkitContract, OpensTheTablesWindowsWithTheirControlsAndReportsNothing,
                            OpeningAUsedNumberReplacesTheWindowAndClosingTakesItsControls,
                            TextsCrossTheSeamAsWindows1251, MovedControlReportsItsNewRectangle,
                            PicturesComeFromPngAndStayWithTheirControls, PostedEventsComeInOrder,
                            CloseBoxAsksAndLeavesTheWindowOpen, TabAndShiftTabGoRoundTheStopsInTheTablesOrder,
                            TabNeverReachesTheFocusedControlOrThePage, TabSkipsHiddenAndDisabledStops,
                            EnterInATextFieldStartsNothing, InputDuringAPauseWaitsUntilItEnds);

}  // namespace kloverta
