// The browser view on a virtual display against the fixture site: the
// contract every view keeps (tests/contract), then what is WebKit's own: a
// stop before the load has begun, the engine made ready ahead, the refresh
// that follows a navigation, the engine's escapes, the page's own windows
// and files, and the page download that sees what the view sees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_view.h"
#include "browser/webkit/web_view.h"
#include "codepage/cp1251.h"
#include "tests/contract/browser_view_contract.h"
#include "tests/support/fixture_site.h"
#include "tests/support/host_window.h"
#include "tests/support/run_until.h"
#include "tests/support/site_main.h"
#include "toolkit/quit_request.h"

namespace kloverta {
namespace {

using namespace contract;

using testing::FixtureSite;
using testing::kHostControl;

// The view's contract (tests/contract) on WebKit, in a window of its own,
// against the fixture site.
class WebKitHarness {
 public:
  static constexpr bool kLoadsPages = true;
  static constexpr bool kKeepsHistory = true;
  static constexpr int kHostControl = testing::kHostControl;
  static constexpr Rect kHostRect = testing::kHostRect;
  // GTK gives no widget less than a pixel a side.
  static constexpr int kSmallestSide = 1;

  static std::unique_ptr<BrowserEngine> OpenWithoutHost(ScriptedToolkit& toolkit) {
    return webkit_detail::OpenWebKitEngine(toolkit, QuitRequested);
  }

  ScriptedToolkit& toolkit() { return toolkit_; }
  const ScriptedToolkit& toolkit() const { return toolkit_; }
  BrowserEngine& engine() { return *engine_; }

  std::string Page(const std::string& name) { return FixtureSite::Direct("/counted?p=contract-" + name); }
  std::string HeldPage(const std::string& name) { return FixtureSite::Direct("/hold?id=contract-" + name); }
  void Release(const std::string& name) { FixtureSite::Touch(FixtureSite::Direct("/release?id=contract-" + name)); }
  bool RunUntil(const std::function<bool()>& done) { return kloverta::RunUntil(done); }
  static bool Shows(BrowserView& view, const std::string& address) {
    return !view.IsBusy() && view.CurrentAddress() == address;
  }

  Size ViewSize() const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(host_.host()));
    GtkWidget* view = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    if (view == nullptr) return {};
    return {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)};
  }

 private:
  ScriptedToolkit toolkit_;
  testing::HostWindow host_{toolkit_};
  std::unique_ptr<BrowserEngine> engine_ = webkit_detail::OpenWebKitEngine(toolkit_, QuitRequested);
};

INSTANTIATE_TYPED_TEST_SUITE_P(WebKit, BrowserViewContract, WebKitHarness);

std::vector<GtkWindow*> Toplevels() {
  std::vector<GtkWindow*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) found.push_back(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
  return found;
}

bool WindowTitled(const char* wanted) {
  for (GtkWindow* window : Toplevels()) {
    const char* title = gtk_window_get_title(window);
    if (title && std::string(title) == wanted) return true;
  }
  return false;
}

bool ProgressShown() { return WindowTitled("Загрузка файла"); }

class ViewTest : public ::testing::Test, protected testing::HostedView {
 protected:
  std::string Title() const {
    const char* title = Engine() ? webkit_web_view_get_title(Engine()) : nullptr;
    return title ? title : "";
  }

  // Waits for the page to settle with `title`; the title it has otherwise.
  ::testing::AssertionResult LoadsWithTitle(const std::string& title) {
    if (RunUntil([&] { return !view_->IsBusy() && Title() == title; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title \"" << Title() << "\", busy " << view_->IsBusy() << ", address "
                                         << view_->CurrentAddress();
  }
};

// A stop pressed at once, before the engine has begun the load, included.
struct StopCase {
  const char* name;
  bool page_shown_before;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopCases : public ViewTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopCases, StopEndsTheLoad) {
  const std::string hold = std::string("/hold?id=stop-") + GetParam().name;
  if (GetParam().page_shown_before) {
    Create(FixtureSite::Direct(std::string("/counted?p=stop-") + GetParam().name));
    ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && !Title().empty(); }));
    view_->Navigate(FixtureSite::Direct(hold));
  } else {
    Create(FixtureSite::Direct(hold));
  }
  EXPECT_TRUE(view_->IsBusy());
  view_->Stop();
  EXPECT_TRUE(RunUntil([&] { return !view_->IsBusy(); }));
  FixtureSite::Touch(FixtureSite::Direct("/release?id=stop-" + std::string(GetParam().name)));
  // What the stop ended stays ended.
  view_->Navigate(FixtureSite::Direct(std::string("/counted?p=after-stop-") + GetParam().name));
  EXPECT_TRUE(LoadsWithTitle(std::string("after-stop-") + GetParam().name + ":1:direct|"));
}

INSTANTIATE_TEST_SUITE_P(Fixture, StopCases,
                         ::testing::Values(StopCase{"FirstLoad", false}, StopCase{"LaterLoad", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The names of this program's running child processes, as the system
// shortens them.
std::vector<std::string> ChildProcessNames() {
  std::vector<std::string> names;
  const std::string parent = std::to_string(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::ReadFile(entry.path() / "stat");
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") names.push_back(stat.substr(open + 1, close - open - 1));
  }
  return names;
}

bool HasChild(const std::string& prefix) {
  for (const std::string& name : ChildProcessNames()) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The engine made ready ahead, and the view created when the wait for that
// is over or straight away: either way the view's own history begins with
// its start page, and nothing reaches the event loop before the view exists.
struct PreparedCase {
  const char* name;
  bool wait_for_the_engine;
};

void PrintTo(const PreparedCase& c, std::ostream* out) { *out << c.name; }

class PreparedCases : public ViewTest, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(PreparedCases, ViewStartsOnItsStartPageWithNothingBefore) {
  engine_->Prepare();
  if (GetParam().wait_for_the_engine) {
    EXPECT_TRUE(RunUntil([] { return HasChild("WebKitWebProces") && HasChild("WebKitNetworkPr"); }))
        << "the engine's processes did not start ahead of the view";
  }
  EXPECT_TRUE(toolkit_.posted().empty());
  EXPECT_EQ(Engine(), nullptr);

  const std::string name = std::string("prepared-") + GetParam().name;
  const std::string first = FixtureSite::Direct("/counted?p=" + name);
  Create(first);
  ASSERT_TRUE(LoadsWithTitle(name + ":1:direct|"));
  EXPECT_FALSE(webkit_web_view_can_go_back(Engine()));
  const std::string second = FixtureSite::Direct("/counted?p=" + name + "-next");
  view_->Navigate(second);
  ASSERT_TRUE(LoadsWithTitle(name + "-next:1:direct|"));
  view_->GoBack();
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && view_->CurrentAddress() == first; }));
  EXPECT_FALSE(webkit_web_view_can_go_back(Engine()));
}

INSTANTIATE_TEST_SUITE_P(Fixture, PreparedCases,
                         ::testing::Values(PreparedCase{"AfterTheWait", true}, PreparedCase{"AtOnce", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, RefreshLoadsThePageAgain) {
  Create(FixtureSite::Direct("/counted?p=again#x"));
  ASSERT_TRUE(LoadsWithTitle("again:1:direct|#x"));
  view_->Refresh();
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
  if (c.start.starts_with("/counted")) {
    ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && Title().find('|') != std::string::npos; }));
  }
  view_->Navigate(FixtureSite::Direct(c.next));
  view_->Refresh();
  EXPECT_TRUE(LoadsWithTitle(c.title));
}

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
  EXPECT_EQ(view_->CurrentAddress(), FixtureSite::Direct("/counted?p=escape#%D0%BA%D0%B2%D0%BD"));
}

TEST_F(ViewTest, SiteIsReachedThroughTheProxy) {
  const std::string address = FixtureSite::ViaProxy("/counted?p=proxied");
  Create(address);
  ASSERT_TRUE(LoadsWithTitle("proxied:1:proxy|"));
  EXPECT_EQ(view_->CurrentAddress(), address);
}

TEST_F(ViewTest, PageOpensItsOwnWindow) {
  Create(FixtureSite::Direct("/page?body=x"));
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && !view_->CurrentAddress().empty(); }));
  const std::string script = "window.open('" + FixtureSite::Direct("/counted?p=popup") + "', '_blank');";
  webkit_web_view_evaluate_javascript(Engine(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  const auto popup_title = [] {
    std::string found;
    for (GtkWindow* window : Toplevels()) {
      const char* title = gtk_window_get_title(window);
      if (title && std::string(title).starts_with("popup:")) found = title;
    }
    return found;
  };
  // Its title carries the page's host and port.
  const std::string origin = FixtureSite::Direct("").substr(std::string("http://").size());
  ASSERT_TRUE(RunUntil([&] { return popup_title() == "popup:1:direct| — " + origin; })) << popup_title();
  // The page may close the window it opened.
  for (GtkWindow* window : Toplevels()) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    if (window == GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(Engine()))) || !GTK_IS_BOX(box)) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* child = children; child != nullptr; child = child->next) {
      if (WEBKIT_IS_WEB_VIEW(child->data)) {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(child->data), "window.close();", -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
    g_list_free(children);
  }
  EXPECT_TRUE(RunUntil([&] { return popup_title().empty(); }));
}

// Stands in for the user in the save dialog, which runs a loop of its own:
// names the file, then presses Save until the dialog has gone.
struct SaveAnswer {
  std::filesystem::path folder;
  std::string name;
  std::string suggested;
  bool seen = false;
  bool given = false;

  static gboolean Give(gpointer self) {
    auto* answer = static_cast<SaveAnswer*>(self);
    GtkFileChooser* chooser = nullptr;
    for (GtkWindow* window : Toplevels()) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(window)) chooser = GTK_FILE_CHOOSER(window);
    }
    if (chooser == nullptr) {
      answer->given = answer->seen;
      return answer->given ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    if (!answer->seen) {
      answer->seen = true;
      gchar* suggested = gtk_file_chooser_get_current_name(chooser);
      answer->suggested = suggested ? suggested : "";
      g_free(suggested);
      gtk_file_chooser_set_current_folder(chooser, answer->folder.c_str());
      gtk_file_chooser_set_current_name(chooser, answer->name.c_str());
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_CONTINUE;
  }
};

TEST_F(ViewTest, FileItCannotShowIsSavedWhereTheUserSaysWithProgressShown) {
  const std::string body(4096, 'v');
  SaveAnswer answer;
  answer.folder = FixtureSite::Folder();
  answer.name = "saved.flv";
  const guint watcher = g_timeout_add(20, SaveAnswer::Give, &answer);
  Create(FixtureSite::Direct("/download?type=application/octet-stream&name=clip.flv&hold=save&body=" + body));
  ASSERT_TRUE(RunUntil([&] { return answer.given; }));
  EXPECT_EQ(answer.suggested, "clip.flv");
  EXPECT_TRUE(RunUntil(ProgressShown));
  FixtureSite::Touch(FixtureSite::Direct("/release?id=save"));
  const std::filesystem::path saved = FixtureSite::Folder() / answer.name;
  // The window stays to say so.
  EXPECT_TRUE(RunUntil([&] { return WindowTitled("Загрузка завершена") && testing::ReadFile(saved) == body; }));
  if (!answer.given) g_source_remove(watcher);
}

TEST_F(ViewTest, VideoItCanPlayOpensInTheView) {
  Create(FixtureSite::Direct("/counted?p=before-video"));
  ASSERT_TRUE(LoadsWithTitle("before-video:1:direct|"));
  const std::string video = FixtureSite::Direct("/download?type=video/mp4&body=not-really-a-video");
  view_->Navigate(video);
  const auto shown = [&] {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(Engine()));
    return item != nullptr && webkit_back_forward_list_item_get_uri(item) == video;
  };
  EXPECT_TRUE(RunUntil([&] { return !view_->IsBusy() && shown(); }));
  EXPECT_EQ(view_->CurrentAddress(), video);
}

TEST_F(ViewTest, EngineKeepsItsDataInTheUsersFolders) {
  Create(FixtureSite::Direct("/set-cookie?c=kept%3D1"));
  ASSERT_TRUE(LoadsWithTitle("cookie set"));
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path cache = std::getenv("XDG_CACHE_HOME");
  EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(data / "kloverta" / "cookies.sqlite"); }));
  EXPECT_TRUE(std::filesystem::is_directory(cache / "kloverta"));
}

// The download carries the cookie the site gave the view, and the view's
// identity, whichever way the site is reached.
struct CookieCase {
  const char* name;
  std::function<std::string(const std::string&)> site;
  const char* via_proxy;
};

void PrintTo(const CookieCase& c, std::ostream* out) { *out << c.name; }

class DownloadSeesTheView : public ViewTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(DownloadSeesTheView, CookieAndUserAgentReachTheServer) {
  const std::string cookie = std::string("sid=") + GetParam().name;
  Create(GetParam().site("/set-cookie?c=" + cookie));
  ASSERT_TRUE(LoadsWithTitle("cookie set"));
  const std::filesystem::path file = FixtureSite::Folder() / (std::string("echo-") + GetParam().name);
  view_->DownloadPage(GetParam().site("/echo"), file);
  const std::string agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(Engine()));
  EXPECT_EQ(testing::ReadFile(file),
            "Cookie: " + cookie + "\nUser-Agent: " + agent + "\nVia-Proxy: " + GetParam().via_proxy + "\n");
}

// The text of the page's title element, with the escapes the site uses undone.
std::string TitleIn(const std::string& page) {
  const std::size_t start = page.find("<title>");
  const std::size_t end = page.find("</title>");
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  std::string text = page.substr(start + 7, end - start - 7);
  const std::pair<std::string, std::string> escapes[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}};
  for (const auto& [escape, plain] : escapes) {
    for (std::size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at + plain.size())) {
      text.replace(at, escape.size(), plain);
    }
  }
  return text;
}

// A server cannot tell the fetch from the view by the headers that say what
// the client takes and who it is: the page's title lists them as the site
// saw them.
TEST_P(DownloadSeesTheView, AsksWithTheViewsHeaders) {
  Create(GetParam().site("/identity"));
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && Title().rfind("Accept: ", 0) == 0; })) << Title();
  const std::filesystem::path file = FixtureSite::Folder() / (std::string("identity-") + GetParam().name);
  view_->DownloadPage(GetParam().site("/identity"), file);
  const std::string page = testing::ReadFile(file);
  EXPECT_EQ(TitleIn(page), Title()) << page;
  std::cerr << "view: " << Title() << "\nfetch: " << TitleIn(page) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Fixture, DownloadSeesTheView,
                         ::testing::Values(CookieCase{"direct", FixtureSite::Direct, "False"},
                                           CookieCase{"proxied", FixtureSite::ViaProxy, "True"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  return kloverta::testing::RunTestsBesideTheSite(argc, argv, [](int& argc, char**& argv) { gtk_init(&argc, &argv); });
}
