// What every BrowserView keeps, whichever engine makes it: the same cases,
// run against each backend through a harness of its own.
//
// A harness H gives:
//   static constexpr bool kLoadsPages;   false for an engine with no web
//   static constexpr bool kKeepsHistory; false where pages never finish
//   static std::unique_ptr<BrowserEngine> OpenWithoutHost(ScriptedToolkit&);
//                                       an engine whose views find no host
//   ScriptedToolkit& toolkit();  BrowserEngine& engine();
//   the BrowserHost control kHostControl at kHostRect, made by the harness;
//   std::string Page(name);       a page that loads at once, one per name
//   std::string HeldPage(name);   a page the site holds back until Release(name)
//   void Release(name);
//   bool RunUntil(done);          runs the engine's loop until done() holds
//   bool Shows(view, address);    whether the view has come to show the page
//   Size ViewSize();              of what shows the page inside the host
//   static constexpr int kSmallestSide;  the least the window system shows
//
// INSTANTIATE_TYPED_TEST_SUITE_P(Backend, BrowserViewContract, H);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta::contract {

// Not the main window's number, so that a view that reports as some window
// of its own choosing is caught.
inline constexpr int kViewWindow = 3;

template <typename Harness>
class BrowserViewContract : public ::testing::Test {
 protected:
  void Create(const std::string& address) {
    view_ = h_.engine().CreateView(kViewWindow, Harness::kHostControl, address);
  }

  // Waits until the view shows the page at `address`.
  ::testing::AssertionResult SettlesAt(const std::string& address) {
    if (h_.RunUntil([&] { return h_.Shows(*view_, address); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "busy " << view_->IsBusy() << ", address \"" << view_->CurrentAddress()
                                         << "\", not \"" << address << "\"";
  }

  std::vector<std::string> Moves() const {
    std::vector<std::string> moves;
    for (const std::string& line : h_.toolkit().transcript()) {
      if (line.starts_with("MoveControl ")) moves.push_back(line);
    }
    return moves;
  }

  Harness h_;
  std::unique_ptr<BrowserView> view_;
};

TYPED_TEST_SUITE_P(BrowserViewContract);

TYPED_TEST_P(BrowserViewContract, AnEmptyAddressLoadsNothing) {
  this->Create("");
  EXPECT_TRUE(this->view_->IsShown());
  EXPECT_FALSE(this->view_->IsBusy());
  EXPECT_EQ(this->view_->CurrentAddress(), "");
  this->view_->Navigate("");
  EXPECT_FALSE(this->view_->IsBusy());
  EXPECT_EQ(this->view_->CurrentAddress(), "");
  // Still a view that loads what it is given.
  const std::string page = this->h_.Page("after-empty");
  this->view_->Navigate(page);
  EXPECT_TRUE(this->SettlesAt(page));
}

TYPED_TEST_P(BrowserViewContract, AnEmptyAddressLeavesThePageShown) {
  const std::string page = this->h_.Page("empty");
  this->Create(page);
  ASSERT_TRUE(this->SettlesAt(page));
  const bool busy = this->view_->IsBusy();
  this->view_->Navigate("");
  EXPECT_EQ(this->view_->IsBusy(), busy);
  EXPECT_EQ(this->view_->CurrentAddress(), page);
}

TYPED_TEST_P(BrowserViewContract, NavigateShowsThePageAtItsAddress) {
  this->Create(this->h_.Page("first"));
  ASSERT_TRUE(this->SettlesAt(this->h_.Page("first")));
  const std::string next = this->h_.Page("next");
  this->view_->Navigate(next);
  EXPECT_TRUE(this->SettlesAt(next));
}

TYPED_TEST_P(BrowserViewContract, AResizeKeepsTheCornerAndTheViewFillsTheHost) {
  const Rect host = TypeParam::kHostRect;
  const Size sizes[] = {{1024, 733}, {800, 565}, {300, 200}, {300, 120}, {1, 1}, {0, 0}};
  this->Create("");
  for (const Size size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    this->view_->Resize(size.width, size.height);
    ASSERT_FALSE(this->Moves().empty());
    EXPECT_EQ(this->Moves().back(), "MoveControl " + std::to_string(TypeParam::kHostControl) + " " +
                                        FormatRect({host.x, host.y, size.width, size.height}));
    EXPECT_TRUE(this->h_.RunUntil([&] {
      const Size shown = this->h_.ViewSize();
      return shown.width == std::max(size.width, TypeParam::kSmallestSide) &&
             shown.height == std::max(size.height, TypeParam::kSmallestSide);
    })) << this->h_.ViewSize().width
        << "x" << this->h_.ViewSize().height;
  }
}

// Busy from the start until the page is in, at the address asked for all
// along, and every notification an event of the view's own window and
// control.
TYPED_TEST_P(BrowserViewContract, IsBusyUntilThePageIsInAndReportsAsItsControl) {
  if (!TypeParam::kLoadsPages) GTEST_SKIP() << "no web";
  const std::string held = this->h_.HeldPage("busy");
  this->Create(held);
  ASSERT_TRUE(this->h_.RunUntil([&] { return this->view_->IsBusy(); }));
  EXPECT_EQ(this->view_->CurrentAddress(), held);
  this->h_.Release("busy");
  EXPECT_TRUE(this->SettlesAt(held));

  ASSERT_TRUE(this->h_.RunUntil([&] { return !this->h_.toolkit().posted().empty(); }));
  for (const Event& event : this->h_.toolkit().posted()) {
    EXPECT_EQ(event.code, ControlEvent);
    EXPECT_EQ(event.window, kViewWindow);
    EXPECT_EQ(event.control, TypeParam::kHostControl);
  }
}

// Back and forward with nothing to go to, and a stop with nothing loading,
// change nothing; with pages behind and ahead they walk the history.
TYPED_TEST_P(BrowserViewContract, BackAndForwardWalkTheHistory) {
  if (!TypeParam::kKeepsHistory) GTEST_SKIP() << "no history";
  const std::string first = this->h_.Page("back1");
  const std::string second = this->h_.Page("back2");
  this->Create(first);
  ASSERT_TRUE(this->SettlesAt(first));
  for (auto command : {&BrowserView::GoBack, &BrowserView::GoForward, &BrowserView::Stop}) {
    (this->view_.get()->*command)();
    EXPECT_TRUE(this->SettlesAt(first));
  }
  this->view_->Navigate(second);
  ASSERT_TRUE(this->SettlesAt(second));
  this->view_->GoForward();  // nothing ahead
  EXPECT_TRUE(this->SettlesAt(second));
  this->view_->GoBack();
  ASSERT_TRUE(this->SettlesAt(first));
  this->view_->GoForward();
  EXPECT_TRUE(this->SettlesAt(second));
}

// With nothing under way, closing the program loses nothing: the view lets
// it end at once, asking nothing.
TYPED_TEST_P(BrowserViewContract, WithNothingUnderWayTheWindowMayClose) {
  const std::string page = this->h_.Page("closing");
  this->Create(page);
  ASSERT_TRUE(this->SettlesAt(page));
  const std::size_t posted = this->h_.toolkit().posted().size();
  EXPECT_TRUE(this->view_->MayClose());
  EXPECT_EQ(this->h_.toolkit().posted().size(), posted);
}

// With nowhere to show it, the view is one that does nothing.
TYPED_TEST_P(BrowserViewContract, WithoutAHostEveryOperationDoesNothing) {
  ScriptedToolkit bare;
  const std::unique_ptr<BrowserEngine> engine = TypeParam::OpenWithoutHost(bare);
  const std::string page = this->h_.Page("nowhere");
  const std::unique_ptr<BrowserView> view = engine->CreateView(kViewWindow, TypeParam::kHostControl, page);
  EXPECT_FALSE(view->IsShown());
  const std::vector<std::function<void()>> operations = {
      [&] { view->Navigate(page); }, [&] { view->GoBack(); },  [&] { view->GoForward(); },
      [&] { view->Stop(); },         [&] { view->Refresh(); }, [&] { view->Resize(640, 480); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    operations[i]();
    EXPECT_FALSE(view->IsBusy());
    EXPECT_EQ(view->CurrentAddress(), "");
  }
  for (const std::string& line : bare.transcript()) EXPECT_FALSE(line.starts_with("MoveControl ")) << line;
  EXPECT_TRUE(bare.posted().empty());
}

REGISTER_TYPED_TEST_SUITE_P(BrowserViewContract, AnEmptyAddressLoadsNothing, AnEmptyAddressLeavesThePageShown,
                            NavigateShowsThePageAtItsAddress, AResizeKeepsTheCornerAndTheViewFillsTheHost,
                            IsBusyUntilThePageIsInAndReportsAsItsControl, BackAndForwardWalkTheHistory,
                            WithNothingUnderWayTheWindowMayClose, WithoutAHostEveryOperationDoesNothing);

}  // namespace kloverta::contract
