// The browser view on a virtual display against the fixture site: loading,
// history, the refresh that follows a navigation, its size, its reports,
// and the page download that sees what the view sees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "browser/browser_view.h"
#include "tests/webkit/fake_toolkit.h"
#include "tests/webkit/fixture_site.h"
#include "toolkit/cp1251.h"

namespace kloverta {
namespace {

using testing::FakeToolkit;
using testing::FixtureSite;
using testing::kHostControl;
using testing::kHostRect;

// Long enough for any page of the fixture; a condition that is still false
// then fails the test, it is not a measure of speed.
constexpr gint64 kPatienceMicroseconds = 20 * G_USEC_PER_SEC;

// Runs the main loop until `done` holds or patience runs out.
bool RunUntil(const std::function<bool()>& done) {
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const gint64 deadline = g_get_monotonic_time() + kPatienceMicroseconds;
  bool reached = done();
  while (!reached && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

class ViewTest : public ::testing::Test {
 protected:
  void Create(const std::string& address) { view_ = CreateBrowserView(toolkit_, kHostControl, address); }

  WebKitWebView* Engine() const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(toolkit_.host()));
    WebKitWebView* view = children && WEBKIT_IS_WEB_VIEW(children->data) ? WEBKIT_WEB_VIEW(children->data) : nullptr;
    g_list_free(children);
    return view;
  }

  // Gives an empty string both when there is no web view and when the page has no title yet, so a
  // wait can poll it from the start.
  std::string Title() const {
    const char* title = Engine() ? webkit_web_view_get_title(Engine()) : nullptr;
    return title ? title : "";
  }

  // Waits for the page to settle with `title`; the title it has otherwise.
  ::testing::AssertionResult LoadsWithTitle(const std::string& title) {
    // Both conditions are needed: a title can be in before the load is over, and an idle view may
    // still show the page before.
    if (RunUntil([&] { return !view_->IsBusy() && Title() == title; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title \"" << Title() << "\", busy " << view_->IsBusy() << ", address "
                                         << view_->CurrentAddress();
  }

  FakeToolkit toolkit_{true};
  std::unique_ptr<BrowserView> view_;
};

TEST_F(ViewTest, CreateStartsLoadingAtOnceAndIsBusyUntilThePageIsIn) {
  // The server keeps this page back until /release is asked for with the same id, so the busy
  // state can be seen without racing the load.
  const std::string address = FixtureSite::Direct("/hold?id=create");
  Create(address);
  ASSERT_TRUE(RunUntil([&] { return view_->IsBusy(); }));
  // The address is known while the page is still held, not only once it is in.
  EXPECT_EQ(view_->CurrentAddress(), address);
  FixtureSite::Touch(FixtureSite::Direct("/release?id=create"));
  ASSERT_TRUE(LoadsWithTitle("held"));
  EXPECT_EQ(view_->CurrentAddress(), address);

  ASSERT_FALSE(toolkit_.posted().empty());
  // Loading may post only control events, and only for the host control.
  for (const Event& event : toolkit_.posted()) {
    EXPECT_EQ(event.code, ControlEvent);
    EXPECT_EQ(event.window, 0);
    EXPECT_EQ(event.control, kHostControl);
  }
}

TEST_F(ViewTest, EmptyStartAddressLoadsNothing) {
  Create("");
  // The web view exists even though no load was started.
  ASSERT_NE(Engine(), nullptr);
  EXPECT_FALSE(view_->IsBusy());
  EXPECT_EQ(view_->CurrentAddress(), "");
  view_->Navigate("");
  EXPECT_FALSE(view_->IsBusy());
  EXPECT_EQ(view_->CurrentAddress(), "");
}

TEST_F(ViewTest, EmptyNavigateLeavesThePage) {
  const std::string address = FixtureSite::Direct("/counted?p=empty");
  Create(address);
  // The title of a counted page reads as its name, the number of times it was asked for, the
  // route, and the fragment after the bar. Here that is page "empty", asked for once, directly,
  // with no fragment. The tests use different names, so one does not raise another's count.
  ASSERT_TRUE(LoadsWithTitle("empty:1:direct|"));
  view_->Navigate("");
  EXPECT_FALSE(view_->IsBusy());
  EXPECT_EQ(view_->CurrentAddress(), address);
}

// A stop pressed at once, before the engine has begun the load, included.
struct StopCase {
  const char* name;
  // When true, a page is loaded first, and the load to be stopped comes from Navigate instead of
  // Create.
  bool page_shown_before;
};

// GoogleTest picks this up by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopCases : public ViewTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopCases, StopEndsTheLoad) {
  // The case name is part of the id, so the two cases hold and release separate pages.
  const std::string hold = std::string("/hold?id=stop-") + GetParam().name;
  if (GetParam().page_shown_before) {
    Create(FixtureSite::Direct(std::string("/counted?p=stop-") + GetParam().name));
    ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && !Title().empty(); }));
    view_->Navigate(FixtureSite::Direct(hold));
  } else {
    Create(FixtureSite::Direct(hold));
  }
  // Checked with no wait in between: a load that has only been asked for already counts as busy.
  EXPECT_TRUE(view_->IsBusy());
  view_->Stop();
  EXPECT_TRUE(RunUntil([&] { return !view_->IsBusy(); }));
  // The held answer is let go only after the stop. If that load were still alive, its page could
  // now arrive and disturb the one asked for next.
  FixtureSite::Touch(FixtureSite::Direct("/release?id=stop-" + std::string(GetParam().name)));
  // What the stop ended stays ended.
  view_->Navigate(FixtureSite::Direct(std::string("/counted?p=after-stop-") + GetParam().name));
  EXPECT_TRUE(LoadsWithTitle(std::string("after-stop-") + GetParam().name + ":1:direct|"));
}

// The case names become part of the test names, where GoogleTest takes only letters, digits and
// underscores and wants each to be unique.
INSTANTIATE_TEST_SUITE_P(Fixture, StopCases,
                         ::testing::Values(StopCase{"FirstLoad", false}, StopCase{"LaterLoad", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, BackAndForwardWalkTheHistory) {
  const std::string first = FixtureSite::Direct("/counted?p=back1");
  const std::string second = FixtureSite::Direct("/counted?p=back2");
  Create(first);
  ASSERT_TRUE(LoadsWithTitle("back1:1:direct|"));
  view_->GoForward();  // nothing ahead: ignored
  view_->Navigate(second);
  ASSERT_TRUE(LoadsWithTitle("back2:1:direct|"));
  view_->GoBack();
  // The wait goes by the address and not the title, because the count in the title depends on
  // whether the engine fetches the page again or restores it.
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && view_->CurrentAddress() == first; }));
  view_->GoForward();
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && view_->CurrentAddress() == second; }));
}

TEST_F(ViewTest, RefreshLoadsThePageAgain) {
  Create(FixtureSite::Direct("/counted?p=again#x"));
  ASSERT_TRUE(LoadsWithTitle("again:1:direct|#x"));
  view_->Refresh();
  // The count goes from 1 to 2 only if the server was asked again, and the fragment has to survive
  // the reload.
  EXPECT_TRUE(LoadsWithTitle("again:2:direct|#x"));
}

// The search command navigates and refreshes at once: the page named last
// must end up loaded afresh, whatever the page shown before.
struct RefreshCase {
  const char* name;
  std::string start;  // path of the page shown first; "" for none
  std::string next;   // path navigated to, Windows-1251
  std::string title;  // of the page finally shown
};

void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.name; }

class NavigateThenRefresh : public ViewTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(NavigateThenRefresh, EndsWithTheNewAddressLoadedAfresh) {
  const RefreshCase& c = GetParam();
  Create(c.start.empty() ? "" : FixtureSite::Direct(c.start));
  // Only a counted start page is waited for. The held page is not released, so that case navigates
  // away in the middle of a load, and an empty start has nothing to wait for.
  if (c.start.starts_with("/counted")) {
    ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && Title().find('|') != std::string::npos; }));
  }
  view_->Navigate(FixtureSite::Direct(c.next));
  // Follows Navigate with no wait, so the page shown before may still be the engine's current one.
  // The refresh must apply to the new address all the same.
  view_->Refresh();
  EXPECT_TRUE(LoadsWithTitle(c.title));
}

// Every expected count is 2, but for different reasons. Where only the fragment differs or nothing
// does, the start page was the first request and the refresh makes the second: "frag#a" and then
// "frag#b" end as "frag:2:direct|#b". Where the start was another page or none, both requests are
// for the new page.
const RefreshCase kRefreshCases[] = {
    {"OtherFragment", "/counted?p=frag#a", "/counted?p=frag#b", "frag:2:direct|#b"},
    {"SameAddress", "/counted?p=same#a", "/counted?p=same#a", "same:2:direct|#a"},
    {"CyrillicFragment", "/counted?p=cyr#a", "/counted?p=cyr#\xEA\xE2 \xED", "cyr:2:direct|#\xD0\xBA\xD0\xB2 \xD0\xBD"},
    {"FirstFragment", "/counted?p=first", "/counted?p=first#b", "first:2:direct|#b"},
    {"OtherPage", "/counted?p=one#a", "/counted?p=two#b", "two:2:direct|#b"},
    {"NothingShown", "", "/counted?p=none#b", "none:2:direct|#b"},
    {"WhileTheFirstLoads", "/hold?id=first-loads", "/counted?p=loads#b", "loads:2:direct|#b"},
};

INSTANTIATE_TEST_SUITE_P(Fixture, NavigateThenRefresh, ::testing::ValuesIn(kRefreshCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ReportsTheAddressWithTheEnginesEscapes) {
  Create(FixtureSite::Direct("/counted?p=escape#\xEA\xE2\xED"));
  ASSERT_TRUE(LoadsWithTitle("escape:1:direct|#\xD0\xBA\xD0\xB2\xD0\xBD"));
  // The address goes in as Windows-1251 and comes back as escaped UTF-8: the byte EA turns into D0
  // BA and is reported as %D0%BA. The title shows the same fragment without escapes.
  EXPECT_EQ(view_->CurrentAddress(), FixtureSite::Direct("/counted?p=escape#%D0%BA%D0%B2%D0%BD"));
}

TEST_F(ViewTest, SiteIsReachedThroughTheProxy) {
  const std::string address = FixtureSite::ViaProxy("/counted?p=proxied");
  Create(address);
  // The word "proxy" in place of "direct" tells which way the request came, while the reported
  // address must stay the one asked for.
  ASSERT_TRUE(LoadsWithTitle("proxied:1:proxy|"));
  EXPECT_EQ(view_->CurrentAddress(), address);
}

TEST_F(ViewTest, ResizeKeepsTheCornerAndTheViewFillsTheHost) {
  Create("");
  view_->Resize(300, 200);
  ASSERT_FALSE(toolkit_.moves().empty());
  EXPECT_EQ(toolkit_.moves().back().first, kHostControl);
  EXPECT_EQ(toolkit_.moves().back().second, (Rect{kHostRect.x, kHostRect.y, 300, 200}));
  EXPECT_TRUE(RunUntil([&] {
    return gtk_widget_get_allocated_width(GTK_WIDGET(Engine())) == 300 &&
           gtk_widget_get_allocated_height(GTK_WIDGET(Engine())) == 200;
  }));
}

TEST_F(ViewTest, PageOpensItsOwnWindow) {
  Create(FixtureSite::Direct("/page?body=x"));
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && !view_->CurrentAddress().empty(); }));
  const std::string script = "window.open('" + FixtureSite::Direct("/counted?p=popup") + "', '_blank');";
  webkit_web_view_evaluate_javascript(Engine(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  const auto popup_title = [] {
    GList* windows = gtk_window_list_toplevels();
    std::string found;
    for (GList* item = windows; item != nullptr; item = item->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
      if (title && std::string(title).starts_with("popup:")) found = title;
    }
    g_list_free(windows);
    return found;
  };
  EXPECT_TRUE(RunUntil([&] { return popup_title() == "popup:1:direct|"; })) << popup_title();
}

TEST(NullViewTest, EveryOperationDoesNothing) {
  FakeToolkit toolkit(false);
  const std::unique_ptr<BrowserView> view = CreateBrowserView(toolkit, kHostControl, FixtureSite::Direct("/page"));
  view->Navigate(FixtureSite::Direct("/page"));
  view->Refresh();
  view->GoBack();
  view->GoForward();
  view->Stop();
  view->Resize(10, 10);
  EXPECT_FALSE(view->IsBusy());
  EXPECT_EQ(view->CurrentAddress(), "");
  EXPECT_TRUE(toolkit.moves().empty());
  EXPECT_TRUE(toolkit.posted().empty());
}

// The download carries the cookie the site gave the view, and the view's
// identity, whichever way the site is reached.
struct CookieCase {
  const char* name;
  // Turns a path into an address for one of the two routes.
  std::function<std::string(const std::string&)> site;
  // Compared letter for letter with the server's echo, hence the capital in "True" and "False".
  const char* via_proxy;
};

void PrintTo(const CookieCase& c, std::ostream* out) { *out << c.name; }

class DownloadSeesTheView : public ViewTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(DownloadSeesTheView, CookieAndUserAgentReachTheServer) {
  const std::string cookie = std::string("sid=") + GetParam().name;
  Create(GetParam().site("/set-cookie?c=" + cookie));
  ASSERT_TRUE(LoadsWithTitle("cookie set"));
  const std::filesystem::path file = FixtureSite::Folder() / (std::string("echo-") + GetParam().name);
  DownloadPage(*view_, GetParam().site("/echo"), file);
  const std::string agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(Engine()));
  EXPECT_EQ(testing::ReadFile(file), "Cookie: " + cookie + "\nUser-Agent: " + agent + "\nVia-Proxy: " +
                                         GetParam().via_proxy + "\n");
}

// Runs both tests of this class once for each route.
INSTANTIATE_TEST_SUITE_P(Fixture, DownloadSeesTheView,
                         ::testing::Values(CookieCase{"direct", FixtureSite::Direct, "False"},
                                           CookieCase{"proxied", FixtureSite::ViaProxy, "True"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  kloverta::testing::FixtureSite::Start();
  gtk_init(&argc, &argv);
  const int result = RUN_ALL_TESTS();
  kloverta::testing::FixtureSite::Stop();
  return result;
}
