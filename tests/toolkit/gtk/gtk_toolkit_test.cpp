// The GTK toolkit on a real X server (tests/fixture/run.py starts one), with and without
// a window manager.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/layout.h"
#include "tests/contract/toolkit_contract.h"
// After gtest and the table: X11 defines None and Bool as macros.
#include <gdk/gdkx.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "codepage/cp1251.h"
#include "tests/support/gtk_input.h"
#include "tests/support/run_until.h"
#include "toolkit/gtk/russian_messages.h"
#include "toolkit/picture.h"
#include "toolkit/toolkit.h"

namespace kloverta {
namespace {

constexpr unsigned kMainStyle = kMinimizeBox | kMaximizeBox | kSizingBorder;
constexpr int kSentinel = 999;

GdkDisplay* Display() { return gdk_display_get_default(); }

bool HaveWindowManager() {
  return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                             gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

// The real pointer, through the X server (XTEST).
void RightClickAt(GtkWidget* widget, int x, int y) { ASSERT_TRUE(ClickAt(widget, x, y, 3)); }

// The item of the menu on screen whose label is `label`, mnemonic and all.
GtkWidget* FindMenuItem(const char* label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
      const char* text = GTK_IS_MENU_ITEM(entry->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)) : nullptr;
      if (text != nullptr && std::string(text) == label) found = GTK_WIDGET(entry->data);
    }
    g_list_free(items);
  }
  g_list_free(toplevels);
  return found;
}

// A real click in the middle of a widget on screen.
void ClickWidget(GtkWidget* widget) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  const std::string command = "xdotool mousemove --sync " + std::to_string(x + box.x + box.width / 2) + " " +
                              std::to_string(y + box.y + box.height / 2) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

class GtkToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_ = OpenToolkit({.main_window = 0, .icon_png = IconPng(), .icon_resource = 0}).toolkit;
    ASSERT_NE(toolkit_, nullptr) << "no X display";
  }

  GtkWidget* Widget(int control) { return static_cast<GtkWidget*>(toolkit_->NativeHandle(control)); }
  GtkWidget* Toplevel(int control) { return gtk_widget_get_toplevel(Widget(control)); }

  // A window of the program's table with its controls, the splash aside.
  void Open(const WindowRow& window) {
    ASSERT_TRUE(toolkit_->OpenWindow(window.number, window.caption, window.client, window.style));
    for (const ControlRow& row : contract::RowsOf(window)) {
      ASSERT_TRUE(toolkit_->CreateControl(row.number, row.kind, row.rect, row.text));
    }
    toolkit_->Flush();
  }

  // Events that have arrived by now, up to a marker posted behind them.
  std::vector<Event> EventsSoFar() {
    Settle();
    toolkit_->PostEvent({kSentinel, -1, 0});
    std::vector<Event> events;
    for (Event event = toolkit_->WaitEvent(); event.code != kSentinel; event = toolkit_->WaitEvent()) {
      events.push_back(event);
    }
    return events;
  }

  std::vector<Event> RightReleasesSoFar() {
    std::vector<Event> right;
    for (const Event& event : EventsSoFar()) {
      if (event.code == RightButtonUpEvent) right.push_back(event);
    }
    return right;
  }

  std::vector<int> CodesSoFar() {
    std::vector<int> codes;
    for (const Event& event : EventsSoFar()) codes.push_back(event.code);
    return codes;
  }

  std::unique_ptr<Toolkit> toolkit_;
};

// ---- windows ---------------------------------------------------------------

struct WindowCase {
  const char* name;
  Size client;
  unsigned style;
};

class WindowGeometryTest : public GtkToolkitTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowGeometryTest, ClientSizeAndCentredOuterRectangle) {
  const WindowCase& param = GetParam();
  ASSERT_TRUE(toolkit_->OpenWindow(0, "Кловерта"_w1251, param.client, param.style));
  ASSERT_TRUE(toolkit_->CreateControl(14, ControlKind::Label, {0, 0, 10, 10}, "x"));
  toolkit_->Flush();
  GtkWidget* window = Toplevel(14);
  GdkWindow* gdk_window = gtk_widget_get_window(window);

  GdkRectangle monitor;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(Display()) != nullptr
                               ? gdk_display_get_primary_monitor(Display())
                               : gdk_display_get_monitor(Display(), 0),
                           &monitor);
  GdkRectangle outer;
  gdk_window_get_frame_extents(gdk_window, &outer);
  const int frame_width = outer.width - gdk_window_get_width(gdk_window);
  const int frame_height = outer.height - gdk_window_get_height(gdk_window);
  const Size expected = {std::min(param.client.width + frame_width, monitor.width) - frame_width,
                         std::min(param.client.height + frame_height, monitor.height) - frame_height};

  EXPECT_EQ(toolkit_->ClientSize(0), expected);
  GtkAllocation layout;
  gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &layout);
  EXPECT_EQ(layout.width, expected.width);
  EXPECT_EQ(layout.height, expected.height);
  EXPECT_EQ(outer.x, monitor.x + (monitor.width - outer.width) / 2);
  EXPECT_EQ(outer.y, monitor.y + (monitor.height - outer.height) / 2);
  EXPECT_EQ(gtk_window_get_resizable(GTK_WINDOW(window)), (param.style & kSizingBorder) != 0);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Кловерта");
  ASSERT_NE(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(gtk_window_get_icon(GTK_WINDOW(window))), 32);
  if (HaveWindowManager()) {
    EXPECT_GT(frame_height, 0) << "the window manager gave no frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowGeometryTest,
                         ::testing::Values(WindowCase{"main", {800, 600}, kMainStyle},
                                           WindowCase{"address", {380, 100}, kMinimizeBox},
                                           WindowCase{"larger_than_screen", {3000, 2500}, kMainStyle}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkToolkitTest, ResizableWindowShrinksBelowItsFirstSize) {
  Open(MainWindowRow());
  GtkWidget* window = Toplevel(7);
  gtk_window_resize(GTK_WINDOW(window), 500, 300);
  ASSERT_TRUE(RunUntil([&] { return toolkit_->ClientSize(0) == Size{500, 300}; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent});
}

// What the contract sees of a replaced window (tests/contract), and here
// what GTK does with it: the old window is destroyed.
TEST_F(GtkToolkitTest, OpeningUnderAUsedNumberDestroysTheOldWindow) {
  Open(AddressWindowRow());
  GtkWidget* old_window = Toplevel(13);
  g_object_add_weak_pointer(G_OBJECT(old_window), reinterpret_cast<gpointer*>(&old_window));
  ASSERT_TRUE(toolkit_->OpenWindow(AddressWindowRow().number, "p", {200, 100}, kMinimizeBox));
  EXPECT_EQ(old_window, nullptr);
  if (old_window != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(old_window), reinterpret_cast<gpointer*>(&old_window));
  ASSERT_TRUE(toolkit_->CreateControl(13, ControlKind::TextField, {1, 2, 30, 20}, "a"));
  EXPECT_TRUE(gtk_widget_is_toplevel(Toplevel(13)));
  EXPECT_EQ(gtk_widget_get_allocated_width(gtk_bin_get_child(GTK_BIN(Toplevel(13)))), 200);
  toolkit_->CloseWindow(AddressWindowRow().number);
  EXPECT_FALSE(toolkit_->CreateControl(14, ControlKind::Label, {0, 0, 5, 5}, "b"));
}

TEST_F(GtkToolkitTest, BusyCursorCoversEveryWindowAndGoesAway) {
  Open(MainWindowRow());
  Open(AddressWindowRow());
  GdkWindow* entry_text = nullptr;
  for (GList* child = gdk_window_peek_children(gtk_widget_get_window(Toplevel(13))); child; child = child->next) {
    entry_text = GDK_WINDOW(child->data);
  }
  ASSERT_NE(entry_text, nullptr);
  GdkCursor* entry_cursor = gdk_window_get_cursor(entry_text);
  toolkit_->SetBusy(true);
  for (int control : {7, 13}) {
    GdkCursor* cursor = gdk_window_get_cursor(gtk_widget_get_window(Toplevel(control)));
    ASSERT_NE(cursor, nullptr);
  }
  EXPECT_NE(gdk_window_get_cursor(entry_text), entry_cursor);
  toolkit_->SetBusy(false);
  EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(Toplevel(7))), nullptr);
  EXPECT_EQ(gdk_window_get_cursor(entry_text), entry_cursor);
}

// ---- controls --------------------------------------------------------------

TEST_F(GtkToolkitTest, EveryControlIsAllocatedExactlyItsRectangle) {
  Open(MainWindowRow());
  Open(AddressWindowRow());
  for (const WindowRow* window : {&MainWindowRow(), &AddressWindowRow()}) {
    for (const ControlRow& control : contract::RowsOf(*window)) {
      SCOPED_TRACE(control.number);
      GtkAllocation box;
      gtk_widget_get_allocation(Widget(control.number), &box);
      EXPECT_EQ((Rect{box.x, box.y, box.width, box.height}), control.rect);
    }
  }
  const Rect moved = {-1000, 35, 800, 565};
  toolkit_->MoveControl(2, moved);
  toolkit_->Flush();
  GtkAllocation box;
  gtk_widget_get_allocation(Widget(2), &box);
  EXPECT_EQ((Rect{box.x, box.y, box.width, box.height}), moved);
  EXPECT_EQ(toolkit_->ControlRect(2), moved);
  EXPECT_EQ(toolkit_->ClientSize(0), (Size{800, 600})) << "a control must not widen its window";
}

TEST_F(GtkToolkitTest, KindsAreTheExpectedWidgets) {
  Open(AddressWindowRow());
  Open(MainWindowRow());
  EXPECT_TRUE(GTK_IS_ENTRY(Widget(11)));
  EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(Widget(11))));
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(Widget(12))));
  EXPECT_TRUE(GTK_IS_LABEL(Widget(14)));
  EXPECT_TRUE(GTK_IS_BUTTON(Widget(8)));
  EXPECT_TRUE(GTK_IS_CONTAINER(Widget(2)));
  EXPECT_NE(Toplevel(11), Toplevel(7)) << "controls go into the window opened last";
}

// The round trip is the contract's (tests/contract); here, what GTK holds.
TEST_F(GtkToolkitTest, TextsAreUtf8InsideGtk) {
  Open(AddressWindowRow());
  Open(MainWindowRow());
  toolkit_->SetText(7, "Видео"_w1251);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(7))), "Видео");
  // What the user types may hold characters the code page lacks.
  gtk_entry_set_text(GTK_ENTRY(Widget(13)), "a€ b✓ ж漢");
  EXPECT_EQ(toolkit_->GetText(13), "a\x88 b? \xE6?");
}

// A name is what assistive technology reads, a tooltip what the pointer
// shows: each is set on its own, and neither touches the caption.
TEST_F(GtkToolkitTest, AccessibleNamesAndTooltips) {
  Open(AddressWindowRow());
  Open(MainWindowRow());
  struct Case {
    int control;
    std::string_view name;
    std::string_view tooltip;  // empty: none
  };
  const Case cases[] = {
      {3, "Назад"_w1251, "Назад"_w1251},
      {8, "Поиск"_w1251, "Искать видео по этим словам"_w1251},
      {18, "720", "Открыть видео этой страницы в качестве 720"_w1251},
      {7, "Слова для поиска"_w1251, ""},
      {12, "Пароль"_w1251, ""},
      {14, "Логин"_w1251, ""},
      {2, "Веб-страница"_w1251, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const std::string caption = toolkit_->GetText(c.control);
    toolkit_->SetAccessibleName(c.control, c.name);
    EXPECT_EQ(gtk_widget_get_has_tooltip(Widget(c.control)), FALSE) << "a name alone makes no tooltip";
    if (!c.tooltip.empty()) toolkit_->SetTooltip(c.control, c.tooltip);
    AtkObject* accessible = gtk_widget_get_accessible(Widget(c.control));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(Utf8ToCp1251(atk_object_get_name(accessible)), c.name);
    gchar* tooltip = gtk_widget_get_tooltip_text(Widget(c.control));
    EXPECT_EQ(tooltip != nullptr ? Utf8ToCp1251(tooltip) : "(none)", c.tooltip.empty() ? "(none)" : c.tooltip);
    g_free(tooltip);
    EXPECT_EQ(toolkit_->GetText(c.control), caption) << "the caption stays";
  }
  toolkit_->SetAccessibleName(50, "x");  // no such control: ignored
  toolkit_->SetTooltip(50, "x");
}

// What a window shows, read straight from the X server without running GTK
// again.
class Screen {
 public:
  Screen(GdkWindow* window, int width, int height) : pixbuf_(gdk_pixbuf_get_from_window(window, 0, 0, width, height)) {}
  ~Screen() {
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool ok() const { return pixbuf_ != nullptr; }
  bool Shows(int x, int y, const std::uint8_t* rgb) const {
    const guchar* shown = At(x, y);
    return shown[0] == rgb[0] && shown[1] == rgb[1] && shown[2] == rgb[2];
  }
  bool Same(int x, int y, int other_x, int other_y) const { return Shows(x, y, At(other_x, other_y)); }

 private:
  const guchar* At(int x, int y) const {
    return gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) +
           x * gdk_pixbuf_get_n_channels(pixbuf_);
  }
  GdkPixbuf* pixbuf_;
};

TEST_F(GtkToolkitTest, PictureControlShowsTheDecodedPictureOrNothing) {
  const auto icon = DecodePng(IconPng());
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(toolkit_->DecodePicture(10, IconPng()));
  EXPECT_FALSE(toolkit_->DecodePicture(11, std::span<const std::uint8_t>()));
  ASSERT_TRUE(toolkit_->OpenWindow(0, "p", {800, 600}, kMainStyle));
  ASSERT_TRUE(toolkit_->CreatePictureControl(10, {0, 0, 800, 600}, 10));
  ASSERT_TRUE(toolkit_->CreatePictureControl(20, {0, 0, 50, 50}, 11));
  toolkit_->ReleasePictures();  // the controls keep what they show
  toolkit_->Flush();
  const Screen screen(gtk_widget_get_window(Toplevel(10)), 800, 600);
  ASSERT_TRUE(screen.ok());
  int differing = 0;
  for (int y = 0; y < icon->height; ++y) {
    for (int x = 0; x < icon->width; ++x) {
      if (!screen.Shows(x, y, icon->rgb.data() + (y * icon->width + x) * 3)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "the picture, unscaled, from the top-left corner";
  // Past the picture's edge, and where a control shows nothing, the window's
  // own background.
  EXPECT_TRUE(screen.Same(40, 40, 700, 500));
  EXPECT_TRUE(screen.Same(40, 5, 5, 40));
  GtkAllocation box;
  gtk_widget_get_allocation(Widget(10), &box);
  EXPECT_EQ(box.width, 800);
  toolkit_->MoveControl(10, {-1000, 0, 800, 600});
  toolkit_->Flush();
  gtk_widget_get_allocation(Widget(10), &box);
  EXPECT_EQ(box.x, -1000);
}

TEST_F(GtkToolkitTest, FlushPaintsThePictureOnTheScreen) {
  const auto splash = DecodePng(SplashPng());
  ASSERT_TRUE(splash.has_value());
  ASSERT_TRUE(toolkit_->DecodePicture(10, SplashPng()));
  ASSERT_TRUE(toolkit_->OpenWindow(0, "p", {800, 600}, kMainStyle));
  ASSERT_TRUE(toolkit_->CreatePictureControl(10, {0, 0, 800, 600}, 10));
  toolkit_->Flush();
  const Screen screen(gtk_widget_get_window(Toplevel(10)), 800, 600);
  ASSERT_TRUE(screen.ok());
  int differing = 0;
  for (int y = 0; y < 600; y += 37) {
    for (int x = 0; x < 800; x += 41) {
      if (!screen.Shows(x, y, splash->rgb.data() + (y * 800 + x) * 3)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

// ---- keyboard --------------------------------------------------------------

gboolean NoteKey(GtkWidget*, GdkEventKey* event, gpointer keys) {
  static_cast<std::vector<guint>*>(keys)->push_back(event->keyval);
  return FALSE;  // as a page does with a key it has no use for
}

struct KeyCase {
  const char* name;
  guint keyval;
  GdkModifierType state;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public GtkToolkitTest, public ::testing::WithParamInterface<KeyCase> {};

// Each key from each tab stop and from the page: which button it clicks and
// where the focus ends. Only Tab and Shift+Tab move the focus; only Space
// clicks, and only a button; the page gets every key but those two.
TEST_P(KeyTest, FromEachStopAndFromThePage) {
  const KeyCase& key = GetParam();
  Open(MainWindowRow());
  GtkWidget* page = gtk_drawing_area_new();  // stands in for the page
  gtk_widget_set_can_focus(page, TRUE);
  gtk_widget_add_events(page, GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(Widget(2)), page);
  gtk_widget_show(page);
  std::vector<guint> page_keys;
  g_signal_connect(page, "key-press-event", G_CALLBACK(NoteKey), &page_keys);
  GtkWindow* window = GTK_WINDOW(Toplevel(7));
  const WindowRow& table = MainWindowRow();
  const bool tab = key.keyval == GDK_KEY_Tab && !(key.state & GDK_CONTROL_MASK);
  const bool shift_tab = key.keyval == GDK_KEY_ISO_Left_Tab && !(key.state & GDK_CONTROL_MASK);
  for (const ControlRow& start : contract::RowsOf(table)) {
    const bool is_page = start.kind == ControlKind::BrowserHost;
    if (!contract::IsTabStop(start.kind) && !is_page) continue;
    SCOPED_TRACE("from " + std::to_string(start.number));
    gtk_widget_grab_focus(is_page ? page : Widget(start.number));
    EventsSoFar();
    page_keys.clear();
    SendKey(GTK_WIDGET(window), key.keyval, key.state);
    std::vector<int> clicked;
    for (const Event& event : EventsSoFar()) {
      const auto row = std::ranges::find(table.controls, event.control, &ControlRow::number);
      const bool button = row != table.controls.end() && row->kind == ControlKind::PushButton;
      if (event.code == ControlEvent && button) clicked.push_back(event.control);
    }
    GtkWidget* focus = gtk_window_get_focus(window);
    int ended = focus == page ? start.number * is_page : -1;
    for (const ControlRow& row : table.controls) {
      if (contract::IsTabStop(row.kind) && Widget(row.number) == focus) ended = row.number;
    }
    int expected_focus = start.number;
    if (tab || shift_tab) expected_focus = contract::NextStop(table, start.number, shift_tab);
    const bool clicks = key.keyval == GDK_KEY_space && start.kind == ControlKind::PushButton;
    EXPECT_EQ(ended, expected_focus);
    EXPECT_EQ(clicked, clicks ? std::vector<int>{start.number} : std::vector<int>{});
    if (is_page) {
      EXPECT_EQ(page_keys.size(), tab || shift_tab ? 0u : 1u) << "the page takes its own keys";
    }
  }
  g_signal_handlers_disconnect_by_data(page, &page_keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"enter", GDK_KEY_Return, GdkModifierType(0)},
        KeyCase{"keypad_enter", GDK_KEY_KP_Enter, GdkModifierType(0)},
        KeyCase{"space", GDK_KEY_space, GdkModifierType(0)}, KeyCase{"up", GDK_KEY_Up, GdkModifierType(0)},
        KeyCase{"down", GDK_KEY_Down, GdkModifierType(0)}, KeyCase{"left", GDK_KEY_Left, GdkModifierType(0)},
        KeyCase{"right", GDK_KEY_Right, GdkModifierType(0)}, KeyCase{"ctrl_tab", GDK_KEY_Tab, GDK_CONTROL_MASK},
        KeyCase{"ctrl_shift_tab", GDK_KEY_ISO_Left_Tab, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
        KeyCase{"tab", GDK_KEY_Tab, GdkModifierType(0)}, KeyCase{"shift_tab", GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkToolkitTest, TabIntoATextFieldSelectsItsText) {
  Open(MainWindowRow());
  Open(AddressWindowRow());
  toolkit_->SetText(13, "http://example.test/a.720.mp4");
  struct Case {
    int from;
    guint keyval;
    GdkModifierType state;
    int field;
  };
  const Case cases[] = {{6, GDK_KEY_Tab, GdkModifierType(0), 7},
                        {8, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, 7},
                        {12, GDK_KEY_Tab, GdkModifierType(0), 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    gtk_widget_grab_focus(Widget(c.from));
    SendKey(Toplevel(c.from), c.keyval, c.state);
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(Toplevel(c.from))), Widget(c.field));
    int start = -1;
    int end = -1;
    ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(Widget(c.field)), &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(Widget(c.field))), -1));
  }
}

// ---- events ----------------------------------------------------------------

TEST_F(GtkToolkitTest, ControlsReportClicksChangesAndFocus) {
  Open(MainWindowRow());
  gtk_window_set_focus(GTK_WINDOW(Toplevel(7)), nullptr);
  EventsSoFar();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<int> controls;
  };
  const Case cases[] = {
      {"click", [&] { gtk_button_clicked(GTK_BUTTON(Widget(8))); }, {8}},
      {"set text", [&] { toolkit_->SetText(7, "abc"); }, {7}},
      {"focus in", [&] { gtk_widget_grab_focus(Widget(7)); }, {7}},
      {"focus out", [&] { gtk_widget_grab_focus(Widget(3)); }, {7}},
      {"label text", [&] { toolkit_->SetText(4, "x"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    std::vector<int> controls;
    for (const Event& event : EventsSoFar()) {
      EXPECT_EQ(event.code, ControlEvent);
      EXPECT_EQ(event.window, 0);
      controls.push_back(event.control);
    }
    EXPECT_EQ(controls, c.controls);
  }
}

// That the close box asks is the contract's (tests/contract).
TEST_F(GtkToolkitTest, ACloseRequestQueuedForAWindowThatHasGoneIsHarmless) {
  Open(MainWindowRow());
  Open(AddressWindowRow());
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Toplevel(13))));
  gdk_event_put(event);
  toolkit_->CloseWindow(1);
  gdk_event_free(event);
  EXPECT_EQ(CodesSoFar(), std::vector<int>{});
  toolkit_->CloseWindow(1);
  EXPECT_EQ(toolkit_->ClientSize(1), (Size{}));
}

TEST_F(GtkToolkitTest, RightButtonReleaseAnywhereInTheProgram) {
  Open(MainWindowRow());
  Open(AddressWindowRow());
  struct Case {
    int control;  // clicked inside this control
    int window;
    bool menu;  // the control's own menu opens, and the release waits for it
  };
  const Case cases[] = {{8, 0, false}, {2, 0, false}, {7, 0, true}, {14, 1, false}, {13, 1, true}, {11, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_TRUE(Present(Toplevel(c.control)));
    EventsSoFar();
    RightClickAt(Widget(c.control), 5, 5);
    Settle();
    EXPECT_EQ(AnyMenuShown(), c.menu);
    const std::vector<Event> on_release = RightReleasesSoFar();
    // Whatever menu the click opened goes away.
    SendKey(Toplevel(c.control), GDK_KEY_Escape, GdkModifierType(0));
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
    const std::vector<Event> after_menu = RightReleasesSoFar();
    ASSERT_EQ(on_release.size(), c.menu ? 0u : 1u);
    ASSERT_EQ(after_menu.size(), c.menu ? 1u : 0u);
    EXPECT_EQ((c.menu ? after_menu : on_release)[0].window, c.window);
  }
}

// The text field's own menu: the click is reported once an item has been
// chosen and has done its work, and only once.
TEST_F(GtkToolkitTest, TextFieldMenuItemChosenThenTheReleaseIsReported) {
  Open(MainWindowRow());
  ASSERT_TRUE(Present(Toplevel(7)));
  EventsSoFar();
  RightClickAt(Widget(7), 5, 5);
  ASSERT_TRUE(RunUntil([] { return AnyMenuShown(); }));
  GtkWidget* select_all = FindMenuItem(g_dgettext("gtk30", "Select _All"));
  ASSERT_NE(select_all, nullptr);
  EXPECT_EQ(RightReleasesSoFar().size(), 0u) << "reported while the menu is up";
  ClickWidget(select_all);
  ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
  int start = 0;
  int end = 0;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(Widget(7)), &start, &end));
  EXPECT_EQ(end - start, g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(Widget(7))), -1)) << "the item did not run";
  const std::vector<Event> right = RightReleasesSoFar();
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].window, 0);
  // A menu opened from the keyboard is no right click.
  gtk_widget_grab_focus(Widget(7));
  SendKey(Toplevel(7), GDK_KEY_Menu, GdkModifierType(0));
  ASSERT_TRUE(RunUntil([] { return AnyMenuShown(); }));
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(RunUntil([] { return !AnyMenuShown(); }));
  EXPECT_EQ(RightReleasesSoFar().size(), 0u);
}

TEST_F(GtkToolkitTest, SizeEventsForChangesButNotForMinimising) {
  Open(MainWindowRow());
  GtkWindow* window = GTK_WINDOW(Toplevel(7));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{}) << "opening gives no size event";
  gtk_window_resize(window, 640, 480);
  ASSERT_TRUE(RunUntil([&] { return toolkit_->ClientSize(0) == Size{640, 480}; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent});
  // Fitting a control to the new size is no size change of the window.
  toolkit_->MoveControl(2, {0, 35, 640, 445});
  EXPECT_EQ(CodesSoFar(), std::vector<int>{});
  if (!HaveWindowManager()) GTEST_SKIP() << "maximising and minimising need a window manager";

  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const auto state = [&] { return gdk_window_get_state(gdk_window); };
  gtk_window_maximize(window);
  ASSERT_TRUE(RunUntil([&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) && toolkit_->ClientSize(0).width > 640; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent});
  gtk_window_unmaximize(window);
  ASSERT_TRUE(RunUntil([&] { return toolkit_->ClientSize(0) == Size{640, 480}; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent});

  gtk_window_iconify(window);
  ASSERT_TRUE(RunUntil([&] { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{}) << "minimising";
  gtk_window_present(window);
  ASSERT_TRUE(RunUntil([&] { return (state() & GDK_WINDOW_STATE_ICONIFIED) == 0; }));
  EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent}) << "restoring";
}

TEST_F(GtkToolkitTest, DraggingTheBorderGivesASizeEventForEachStep) {
  if (!HaveWindowManager()) GTEST_SKIP() << "the border belongs to the window manager";
  Open(MainWindowRow());
  GdkRectangle outer;
  gdk_window_get_frame_extents(gtk_widget_get_window(Toplevel(7)), &outer);
  int x = outer.x + outer.width - 2;
  int y = outer.y + outer.height - 2;
  ASSERT_EQ(
      std::system(("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1").c_str()),
      0);
  // The window manager takes the first motion as the start of the drag.
  ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(x - 5) + " " + std::to_string(y - 5)).c_str()),
            0);
  CodesSoFar();
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    x -= 20;
    y -= 10;
    ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
    const Size wanted = {800 - 20 * step, 600 - 10 * step};
    EXPECT_TRUE(RunUntil([&] { return toolkit_->ClientSize(0) == wanted; }));
    EXPECT_EQ(CodesSoFar(), std::vector<int>{SizeEvent});
  }
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  EXPECT_EQ(CodesSoFar(), std::vector<int>{});
}

// ---- the private folder ----------------------------------------------------

TEST_F(GtkToolkitTest, PrivateFolderIsOwnersOnlyAndGoesWithTheToolkit) {
  const std::filesystem::path folder = toolkit_->PrivateFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(toolkit_->PrivateFolder(), folder);
  EXPECT_EQ(folder.filename().string().rfind("kloverta-", 0), 0u);
  struct stat info = {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "Temp.html") << "<html>";
  toolkit_.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// GTK's and the engine's own texts in Russian whatever the locale: the
// messages' category never "C", where gettext would not look at LANGUAGE, and
// no category left on a locale that is not installed, which would make them
// all "C"; the other categories keep what they had.
TEST(RussianMessagesTest, MessagesNeverInTheCLocale) {
  using Env = std::map<std::string, std::string>;
  struct Row {
    const char* name;
    Env env;
    std::string ctype;
    std::string messages;
  };
  const Row rows[] = {
      {"nothing set", {}, "C", "C.UTF-8"},
      {"LANG=C", {{"LANG", "C"}}, "C", "C.UTF-8"},
      {"LANG=POSIX", {{"LANG", "POSIX"}}, "POSIX", "C.UTF-8"},
      {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}, "C.UTF-8", "C.UTF-8"},
      {"not installed", {{"LANG", "en_US.UTF-8"}}, "C", "C.UTF-8"},
      {"Russian", {{"LANG", "ru_RU.UTF-8"}}, "ru_RU.UTF-8", "ru_RU.UTF-8"},
      {"LC_ALL over the rest", {{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, "C", "C.UTF-8"},
      {"messages alone C", {{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "C"}}, "ru_RU.UTF-8", "C.UTF-8"},
      {"empty counts as unset", {{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, "ru_RU.UTF-8", "ru_RU.UTF-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LocaleEnvironment change = RussianMessagesEnvironment(
        [&](const char* name) -> std::optional<std::string> {
          const auto found = row.env.find(name);
          return found == row.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        [](const std::string& locale) { return locale == "C.UTF-8" || locale == "ru_RU.UTF-8"; });
    Env set(change.set.begin(), change.set.end());
    EXPECT_EQ(set["LC_CTYPE"], row.ctype);
    EXPECT_EQ(set["LC_MESSAGES"], row.messages);
    EXPECT_EQ(set["LANGUAGE"], "ru");
    EXPECT_EQ(set.size(), 13u) << "every category, and the language";
    EXPECT_EQ(change.unset, std::vector<std::string>{"LC_ALL"});
  }
}

}  // namespace
}  // namespace kloverta
