// The toolkit with a real web page in a BrowserHost: a right click in the
// page still gets the page's own context menu, and the program hears of the
// release once; Tab never reaches the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/layout.h"
#include "codepage/cp1251.h"
#include "tests/support/gtk_input.h"
#include "tests/support/layout_order.h"
#include "tests/support/run_until.h"
#include "toolkit/toolkit.h"

namespace kloverta {
namespace {

constexpr int kSentinel = 999;

gboolean CountMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer count) {
  ++*static_cast<int*>(count);
  return FALSE;  // WebKit shows it
}

void OnLoad(WebKitWebView*, WebKitLoadEvent event, gpointer finished) {
  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(finished) = true;
}

class WebKitHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_ = OpenToolkit({}).toolkit;
    ASSERT_NE(toolkit_, nullptr);
    Open(MainWindowRow());
    host_ = static_cast<GtkWidget*>(toolkit_->NativeHandle(control::BrowserView));
    view_ = webkit_web_view_new();
    gtk_box_pack_start(GTK_BOX(host_), view_, TRUE, TRUE, 0);
    gtk_widget_show(view_);
    g_signal_connect(view_, "context-menu", G_CALLBACK(CountMenu), &menus_);
    bool finished = false;
    const gulong load = g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoad), &finished);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_),
                              "<html><body style='height:2000px; background: #3366cc'><p>page</p>"
                              "<input id=field autofocus value=''>"
                              "<script>addEventListener('keydown', e => { if (e.key == 'Tab') "
                              "document.title += 'T'; if (e.key == 'x') document.title += 'x'; }, true);"
                              "</script></body></html>",
                              "http://127.0.0.1/");
    ASSERT_TRUE(RunUntil([&] { return finished; }, 30000)) << "the page did not load";
    g_signal_handler_disconnect(view_, load);
    toolkit_->Flush();
  }

  // A window of the program's table, the splash aside.
  void Open(const WindowRow& window) {
    ASSERT_TRUE(toolkit_->OpenWindow(window.number, window.caption, window.client, window.style));
    for (const ControlRow& row : contract::RowsOf(window)) {
      ASSERT_TRUE(toolkit_->CreateControl(row.number, row.kind, row.rect, row.text));
    }
  }

  void TearDown() override {
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, &menus_);
    toolkit_.reset();
  }

  std::string Title() {
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view_));
    return title != nullptr ? title : "";
  }

  // The page handles its keys in order, one at a time: once a key sent
  // behind others has reached it, so had they, and GTK has done with any
  // the page gave back.
  bool MarkerKeyReachesThePage() {
    const std::string before = Title();
    if (std::system("xdotool key x") != 0) return false;
    return RunUntil([&] {
      const std::string now = Title();
      return now.size() > before.size() && now.back() == 'x';
    });
  }

  std::vector<int> CodesSoFar() {
    Settle();
    toolkit_->PostEvent({kSentinel, -1, 0});
    std::vector<int> codes;
    for (Event event = toolkit_->WaitEvent(); event.code != kSentinel; event = toolkit_->WaitEvent()) {
      if (event.code == RightButtonUpEvent) codes.push_back(event.code);
    }
    return codes;
  }

  // xdotool's --sync waits for the pointer to move, so each click is at a
  // point of its own.
  void Pointer(const std::string& action, int offset = 0) {
    const int at = 300 + 10 * clicks_++ + offset;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(host_)), &x, &y);
    const std::string command =
        "xdotool mousemove --sync " + std::to_string(x + at) + " " + std::to_string(y + at) + " " + action;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::unique_ptr<Toolkit> toolkit_;
  GtkWidget* host_ = nullptr;
  GtkWidget* view_ = nullptr;
  int menus_ = 0;
  static inline int clicks_ = 0;  // the pointer stays where the last test left it
};

struct ClickCase {
  const char* name;
  const char* actions;  // xdotool, at a point inside the page
};

class RightClickInPageTest : public WebKitHostTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(RightClickInPageTest, MenuOpensAndOneReleaseIsReported) {
  CodesSoFar();
  Pointer(GetParam().actions);
  ASSERT_TRUE(RunUntil([&] { return menus_ == 1 && AnyMenuShown(); })) << "no context menu";
  EXPECT_EQ(CodesSoFar(), std::vector<int>{RightButtonUpEvent});
  // A right click that dismisses the menu is the menu's; it is well away
  // from the menu, which opens below and right of the pointer.
  Pointer("click 3", -200);
  ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{});
  EXPECT_EQ(menus_, 1);
  // And the next right click is reported again.
  Pointer(GetParam().actions);
  ASSERT_TRUE(RunUntil([&] { return menus_ == 2 && AnyMenuShown(); }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{RightButtonUpEvent});
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Clicks, RightClickInPageTest,
                         ::testing::Values(ClickCase{"click", "click 3"},
                                           ClickCase{"held", "mousedown 3 sleep 0.5 mouseup 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening the address window while the page's menu is up, as a right click
// does, must not leave the menu's shape unpainted in the page.
TEST_F(WebKitHostTest, PageRepaintsWhereAClosedMenuWas) {
  Pointer("click 3", -250);
  ASSERT_TRUE(RunUntil([&] { return menus_ == 1 && AnyMenuShown(); }));
  Open(AddressWindowRow());
  toolkit_->Flush();
  Settle();
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
  // Just inside the menu's top-left corner, which sat at the pointer. On a
  // loaded machine the page's process takes a while to paint; a page left
  // unpainted never turns back.
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(host_)), &x, &y);
  gint root_x = 0;
  gint root_y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())), nullptr,
                          &root_x, &root_y);
  std::vector<int> seen;
  const auto page_shows = [&] {
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(gtk_widget_get_window(gtk_widget_get_toplevel(host_)), root_x - x + 8,
                                                  root_y - y + 12, 1, 1);
    if (shown == nullptr) return false;
    const guchar* pixel = gdk_pixbuf_get_pixels(shown);
    seen = {pixel[0], pixel[1], pixel[2]};
    g_object_unref(shown);
    return seen == std::vector<int>{0x33, 0x66, 0xcc};
  };
  EXPECT_TRUE(RunUntil(page_shows, 5000)) << testing::PrintToString(seen);
}

TEST_F(WebKitHostTest, TabNeverReachesThePage) {
  Pointer("");
  gtk_widget_grab_focus(view_);
  Settle();
  ASSERT_EQ(std::system("xdotool key Tab key Tab key shift+Tab"), 0);
  Settle();
  // Tab, Tab, Shift+Tab: one stop on from the page.
  const int expected = contract::NextStop(MainWindowRow(), control::BrowserView, false);
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(host_))),
            static_cast<GtkWidget*>(toolkit_->NativeHandle(expected)));
  gtk_widget_grab_focus(view_);
  ASSERT_TRUE(MarkerKeyReachesThePage());
  EXPECT_EQ(Title(), "x") << "a Tab reached the page";
}

// The page hands the focus on by GTK's own walk when a key it has no use
// for would move it (Ctrl+Tab, Ctrl+Shift+Tab); the focus stays in the page.
TEST_F(WebKitHostTest, CtrlTabInThePageMovesNothing) {
  Pointer("click 1");
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_has_focus(view_); }));
  for (const char* key : {"ctrl+Tab", "ctrl+shift+Tab", "ctrl+Tab"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(std::system((std::string("xdotool key ") + key).c_str()), 0);
    ASSERT_TRUE(MarkerKeyReachesThePage()) << "the focus left the page";
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(host_))), view_);
  }
}

}  // namespace
}  // namespace kloverta
