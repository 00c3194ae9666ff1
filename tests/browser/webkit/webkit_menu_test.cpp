// The toolkit and the program's browser view together, with real clicks: a
// right click in the page is reported once the page's own menu has closed,
// whether something was chosen or the menu was dismissed, and at once when
// the page opens no menu; and so is every click of a sequence in which a menu
// dismissed with Escape is followed by a click whose menu the page cancels,
// also when each press reaches the page late on purpose.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/layout.h"
#include "browser/browser_view.h"
#include "browser/webkit/web_view.h"
#include "codepage/cp1251.h"
#include "tests/support/gtk_input.h"
#include "tests/support/layout_order.h"
#include "tests/support/run_until.h"
#include "toolkit/quit_request.h"
#include "toolkit/toolkit.h"

namespace kloverta {
namespace {

constexpr int kSentinel = 999;
// Posted when the page answers a question of the test's, asked whenever the
// page tells the view that a right press has reached it.
constexpr int kPageAnswered = 998;
constexpr int kHost = control::BrowserView;

// The engine's view, as the browser view placed it in its host.
WebKitWebView* WebViewIn(void* host) {
  if (host == nullptr || !GTK_IS_CONTAINER(host)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(host));
  WebKitWebView* view = nullptr;
  for (GList* item = children; item != nullptr && view == nullptr; item = item->next) {
    if (WEBKIT_IS_WEB_VIEW(item->data)) view = WEBKIT_WEB_VIEW(item->data);
  }
  g_list_free(children);
  return view;
}

void CountLoad(WebKitWebView*, WebKitLoadEvent event, gpointer loads) {
  if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(loads);
}

std::string DataPage(const std::string& body) {
  gchar* escaped = g_uri_escape_string(body.c_str(), nullptr, FALSE);
  std::string uri = std::string("data:text/html;charset=utf-8,") + escaped;
  g_free(escaped);
  return uri;
}

const std::string kPlain = "<body style='margin:0;height:2000px;background:#3366cc'><p>page</p></body>";
// The page keeps its menu to itself.
const std::string kNoMenu =
    "<body style='margin:0;height:2000px'><script>addEventListener('contextmenu', e => e.preventDefault());"
    "</script></body>";
// The page is busy for a while after the press before it lets the menu come.
const std::string kBusy =
    "<body style='margin:0;height:2000px'><script>addEventListener('mousedown', e => {"
    " if (e.button == 2) { const t = Date.now(); while (Date.now() - t < 6000) {} } });</script></body>";

// The page takes a while over every move of the pointer, so the press behind
// a move waits in the view until the page has taken that move.
const std::string kSlowToMove =
    "<body style='margin:0;height:2000px'><script>addEventListener('mousemove', () => {"
    " const t = Date.now(); while (Date.now() - t < 400) {} });</script></body>";

const std::string kLink =
    "<body style='margin:0'><a href='http://127.0.0.1:9/b' style='display:block;height:2000px'>link</a></body>";
// The page makes up right presses of its own as the pointer moves.
const std::string kMakesUpPresses =
    "<body style='margin:0;height:2000px'><script>addEventListener('pointermove', () =>"
    " document.body.dispatchEvent(new PointerEvent('pointerdown', {button: 2, bubbles: true})));</script></body>";

// The pointer leaves the page for the window's own controls above it, comes
// back and clicks at once: the page has the move in only later, and the press
// behind it later still.
constexpr char kClickAsItEnters[] = "mousemove_relative --sync -- 0 -240 mousemove_relative --sync 0 240 click 3";

struct MenuCase {
  const char* name;
  const std::string* page;
  const char* click;  // xdotool, at a point inside the page
  bool menu;          // the page's menu opens before the click is reported
  const char* close;  // xdotool, what closes the menu
  bool reloads;       // the item chosen reloads the page
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class PageMenuTest : public ::testing::TestWithParam<MenuCase> {
 protected:
  ~PageMenuTest() override { g_object_unref(asking_); }

  void SetUp() override {
    toolkit_ = OpenToolkit({}).toolkit;
    ASSERT_NE(toolkit_, nullptr);
    const WindowRow& window = MainWindowRow();
    ASSERT_TRUE(toolkit_->OpenWindow(window.number, window.caption, window.client, window.style));
    for (const ControlRow& row : contract::RowsOf(window)) {
      ASSERT_TRUE(toolkit_->CreateControl(row.number, row.kind, row.rect, row.text));
    }
    engine_ = webkit_detail::OpenWebKitEngine(*toolkit_, QuitRequested);
    view_ = engine_->CreateView(window.number, kHost, "");
    WebKitWebView* web_view = WebViewIn(toolkit_->NativeHandle(kHost));
    ASSERT_NE(web_view, nullptr);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(CountLoad), &loads_);
    // Connected after the view's own handler, so the question comes after the
    // view's and is answered after it.
    g_signal_connect(webkit_web_view_get_user_content_manager(web_view), "script-message-received::kloverta-press",
                     G_CALLBACK(AskThePage), this);
    view_->Navigate(DataPage(*GetParam().page));
    ASSERT_TRUE(RunUntil([&] { return SeenEvents(), loads_ > 0; }, 30000)) << "the page did not load";
    toolkit_->Flush();
    Settle();
    Events();
  }

  void TearDown() override {
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    RunUntil([] { return !AnyMenuShown(); }, 10000);
    g_cancellable_cancel(asking_);
    if (WebKitWebView* web_view = toolkit_ ? WebViewIn(toolkit_->NativeHandle(kHost)) : nullptr) {
      g_signal_handlers_disconnect_by_data(web_view, &loads_);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view), this);
    }
    view_.reset();
    engine_.reset();
    toolkit_.reset();
  }

  // Right-button releases (and page loads, counted) up to a marker posted
  // behind the events that have come so far.
  std::vector<Event> Events() {
    toolkit_->PostEvent({kSentinel, -1, 0});
    std::vector<Event> right;
    for (Event event = toolkit_->WaitEvent(); event.code != kSentinel; event = toolkit_->WaitEvent()) {
      if (event.code == RightButtonUpEvent) {
        right.push_back(event);
        answers_since_report_ = 0;
      }
      if (event.code == kPageAnswered) ++answers_since_report_;
    }
    return right;
  }

  static void AskThePage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    auto* test = static_cast<PageMenuTest*>(self);
    webkit_web_view_evaluate_javascript(WebViewIn(test->toolkit_->NativeHandle(kHost)), "0", -1, nullptr, nullptr,
                                        test->asking_, OnPageAnswered, self);
  }
  // Called even when cancelled, after the test has gone.
  static void OnPageAnswered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
      g_object_unref(value);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!cancelled) static_cast<PageMenuTest*>(self)->toolkit_->PostEvent({kPageAnswered, -1, 0});
  }
  void SeenEvents() {
    for (const Event& event : Events()) right_.push_back(event);
  }

  void Pointer(const std::string& action) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(
        gtk_widget_get_window(gtk_widget_get_toplevel(static_cast<GtkWidget*>(toolkit_->NativeHandle(kHost)))), &x, &y);
    const std::string command = "xdotool mousemove --sync " + std::to_string(x + 200 + 40 * step_) + " " +
                                std::to_string(y + 250) + " " + action;
    ++step_;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::unique_ptr<Toolkit> toolkit_;
  std::unique_ptr<BrowserEngine> engine_;
  std::unique_ptr<BrowserView> view_;
  std::vector<Event> right_;
  // The page's answers that came after the last release reported.
  int answers_since_report_ = 0;
  GCancellable* asking_ = g_cancellable_new();
  int loads_ = 0;
  static inline int step_ = 0;  // the pointer stays where the last test left it
};

TEST_P(PageMenuTest, ReleaseIsReportedOnceTheMenuHasClosed) {
  const MenuCase& c = GetParam();
  Pointer(c.click);
  if (c.menu) {
    ASSERT_TRUE(RunUntil([&] { return SeenEvents(), AnyMenuShown(); })) << "the page's menu did not open";
    Settle();
    SeenEvents();
    EXPECT_TRUE(right_.empty()) << "reported while the page's menu is up";
    const int loads = loads_;
    ASSERT_EQ(std::system(("xdotool " + std::string(c.close)).c_str()), 0);
    ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
    ASSERT_TRUE(RunUntil([&] { return SeenEvents(), !right_.empty(); })) << "not reported after the menu closed";
    if (c.reloads) {
      EXPECT_TRUE(RunUntil([&] { return SeenEvents(), loads_ > loads; })) << "the item chosen did not run";
    }
  } else {
    ASSERT_TRUE(RunUntil([&] { return SeenEvents(), !right_.empty() || AnyMenuShown(); }));
    EXPECT_FALSE(AnyMenuShown()) << "a menu opened before the click was reported";
    // The busy page's menu comes after all; closing it reports nothing more.
    if (c.close != nullptr) {
      ASSERT_TRUE(RunUntil([] { return AnyMenuShown(); }));
      ASSERT_EQ(std::system(("xdotool " + std::string(c.close)).c_str()), 0);
      ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
    }
  }
  Settle();
  SeenEvents();
  ASSERT_EQ(right_.size(), 1u);
  EXPECT_EQ(right_[0].window, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageMenuTest,
    ::testing::Values(MenuCase{"dismissed", &kPlain, "click 3", true, "key Escape", false},
                      MenuCase{"held_down", &kPlain, "mousedown 3 sleep 0.5 mouseup 3", true, "key Escape", false},
                      // The first item that can be chosen on a page without history: reload.
                      MenuCase{"item_chosen", &kPlain, "click 3", true, "key Down key Return", true},
                      MenuCase{"entered", &kPlain, kClickAsItEnters, true, "key Escape", false},
                      MenuCase{"entered_over_a_link", &kLink, kClickAsItEnters, true, "key Escape", false},
                      MenuCase{"page_makes_up_presses", &kMakesUpPresses, kClickAsItEnters, true, "key Escape", false},
                      MenuCase{"page_slow_to_move", &kSlowToMove, "click 3", true, "key Escape", false},
                      MenuCase{"page_keeps_its_menu", &kNoMenu, "click 3", false, nullptr, false},
                      MenuCase{"page_busy", &kBusy, "click 3", false, "key Escape", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The left of the page shows the page's menu, the right keeps it (the page
// cancels it); on the second page every move of the pointer keeps the page
// busy for a second, so the press behind it reaches the page that much later
// than the view has it, and the release has long gone by.
std::string Halves(const std::string& on_move) {
  return "<body style='margin:0;height:2000px'><div id='keep' style='position:absolute;left:300px;top:0;"
         "width:300px;height:2000px'></div><script>addEventListener('contextmenu', e => {"
         " if (e.target.id == 'keep') e.preventDefault(); });" +
         on_move + "</script></body>";
}
const std::string kHalves = Halves("");
const std::string kHalvesSlowToMove =
    Halves("addEventListener('mousemove', () => { const t = Date.now(); while (Date.now() - t < 1000) {} });");

struct SequenceStep {
  int x;              // in the page
  const char* close;  // xdotool, what closes the page's menu; nullptr: the page keeps its menu
};

// A menu dismissed with Escape leaves the page holding the right button (the
// menu took the release); the clicks after it are reported all the same.
const SequenceStep kSequence[] = {{100, "key Escape"}, {400, nullptr}, {150, "key Down key Return"},
                                  {450, nullptr},      {500, nullptr}, {200, "key Escape"}};

using MenuSequenceTest = PageMenuTest;

TEST_P(MenuSequenceTest, EveryClickIsReportedOnceAfterThePagesMenu) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(
      gtk_widget_get_window(gtk_widget_get_toplevel(static_cast<GtkWidget*>(toolkit_->NativeHandle(kHost)))), &x, &y);
  std::size_t reported = 0;
  for (const SequenceStep& step : kSequence) {
    SCOPED_TRACE(::testing::Message() << "click at " << step.x);
    const std::string click =
        "xdotool mousemove --sync " + std::to_string(x + step.x) + " " + std::to_string(y + 250) + " click 3";
    ASSERT_EQ(std::system(click.c_str()), 0);
    if (step.close != nullptr) {
      ASSERT_TRUE(RunUntil([&] { return SeenEvents(), AnyMenuShown(); })) << "the page's menu did not open";
      Settle();
      SeenEvents();
      EXPECT_EQ(right_.size(), reported) << "reported while the page's menu is up";
      ASSERT_EQ(std::system(("xdotool " + std::string(step.close)).c_str()), 0);
      ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
    }
    ASSERT_TRUE(RunUntil([&] { return SeenEvents(), right_.size() > reported; })) << "not reported";
    // Heard from the page, not given up on for want of an answer: the page
    // answers the test's question, asked once the press has reached it, only
    // after it has answered the view's, which lets the click go.
    if (step.close == nullptr) {
      EXPECT_TRUE(RunUntil([&] { return SeenEvents(), answers_since_report_ > 0; }))
          << "reported without the page's answer";
    }
    EXPECT_FALSE(AnyMenuShown());
    Settle();
    SeenEvents();
    ASSERT_EQ(right_.size(), ++reported) << "reported more than once";
  }
}

INSTANTIATE_TEST_SUITE_P(Sequence, MenuSequenceTest,
                         ::testing::Values(MenuCase{"press_on_time", &kHalves, "", false, nullptr, false},
                                           MenuCase{"press_late", &kHalvesSlowToMove, "", false, nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The engine keeps its data in the user's folders; here, in folders of the test's own.
  char base[] = "/tmp/kloverta-menu-test-XXXXXX";
  if (mkdtemp(base) == nullptr) return 1;
  const std::string root = base;
  g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), TRUE);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) g_unsetenv(name);
  const int result = RUN_ALL_TESTS();
  // The engine's helper processes may still be writing their caches for a
  // moment after the views have gone.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(root, error);
    if (!error && !std::filesystem::exists(root, error)) break;
    g_usleep(100 * 1000);
  }
  return result;
}
