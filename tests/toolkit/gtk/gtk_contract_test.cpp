// The toolkit's contract kept by the GTK backend on a real X server, with
// and without a window manager.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "tests/contract/toolkit_contract.h"
#include "tests/support/gtk_input.h"

namespace kloverta {
namespace {

// A click sent from inside the pause: the pause runs GTK's loop, and the
// loop runs this source, so the pause has begun when it does. The click is
// in the X server once xdotool has ended, and in GTK's hands after a round
// trip; a later idle turn, which comes only when GDK has no event left,
// shows that the pause has had it.
struct PauseClick {
  std::string command;
  bool sent = false;
  bool taken = false;  // by the toolkit, while the pause still ran
  int acted = 0;       // the button's clicks
  guint check_source = 0;
};

gboolean CheckTaken(gpointer data) {
  auto* click = static_cast<PauseClick*>(data);
  if (gdk_events_pending()) return G_SOURCE_CONTINUE;
  click->taken = true;
  click->check_source = 0;
  return G_SOURCE_REMOVE;
}

gboolean SendClick(gpointer data) {
  auto* click = static_cast<PauseClick*>(data);
  click->sent = std::system(click->command.c_str()) == 0;
  gdk_display_sync(gdk_display_get_default());
  click->check_source = g_idle_add(CheckTaken, click);
  return G_SOURCE_REMOVE;
}

void NoteClicked(GtkButton*, gpointer data) { ++static_cast<PauseClick*>(data)->acted; }

gboolean CountTab(GtkWidget*, GdkEventKey* event, gpointer count) {
  if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab) ++*static_cast<int*>(count);
  return FALSE;
}

struct GtkDriver {
  static constexpr bool kInput = true;

  std::unique_ptr<Toolkit> Open() { return OpenToolkit({}).toolkit; }
  void Settle(Toolkit&) { kloverta::Settle(); }

  static GtkWidget* Widget(Toolkit& toolkit, int control) {
    return static_cast<GtkWidget*>(toolkit.NativeHandle(control));
  }
  static GtkWidget* Toplevel(Toolkit& toolkit, const WindowRow& window) {
    return gtk_widget_get_toplevel(Widget(toolkit, window.controls.back().number));
  }

  void PutPage(Toolkit& toolkit, int host) {
    page = gtk_drawing_area_new();
    gtk_widget_set_can_focus(page, TRUE);
    gtk_widget_add_events(page, GDK_KEY_PRESS_MASK);
    gtk_container_add(GTK_CONTAINER(Widget(toolkit, host)), page);
    gtk_widget_show(page);
    page_host = host;
  }
  void Focus(Toolkit& toolkit, int control) {
    gtk_widget_grab_focus(control == page_host ? page : Widget(toolkit, control));
  }
  void Unfocus(Toolkit& toolkit, const WindowRow& window) {
    gtk_window_set_focus(GTK_WINDOW(Toplevel(toolkit, window)), nullptr);
  }
  int Focused(Toolkit& toolkit, const WindowRow& window) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(Toplevel(toolkit, window)));
    if (focus == nullptr) return -1;
    for (const ControlRow& row : window.controls) {
      if (Widget(toolkit, row.number) == focus) return row.number;
    }
    if (page_host != 0 && gtk_widget_is_ancestor(focus, Widget(toolkit, page_host))) return page_host;
    return 0;
  }
  void PressTab(Toolkit& toolkit, const WindowRow& window, bool shift) {
    SendKey(Toplevel(toolkit, window), shift ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab,
            shift ? GDK_SHIFT_MASK : GdkModifierType(0));
  }
  void PressEnter(Toolkit& toolkit, const WindowRow& window) {
    SendKey(Toplevel(toolkit, window), GDK_KEY_Return, GdkModifierType(0));
    SendKey(Toplevel(toolkit, window), GDK_KEY_KP_Enter, GdkModifierType(0));
  }
  void WatchTabs(Toolkit& toolkit, int control) {
    watched = control == page_host ? page : Widget(toolkit, control);
    tabs = 0;
    g_signal_connect(watched, "key-press-event", G_CALLBACK(CountTab), &tabs);
  }
  int TabsSeen(Toolkit&) {
    g_signal_handlers_disconnect_by_data(watched, &tabs);
    return tabs;
  }
  void Hide(Toolkit& toolkit, int control) { gtk_widget_hide(Widget(toolkit, control)); }
  void Disable(Toolkit& toolkit, int control) { gtk_widget_set_sensitive(Widget(toolkit, control), FALSE); }
  void RequestClose(Toolkit& toolkit, const WindowRow& window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Toplevel(toolkit, window))));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
  }
  int ClickDuringPause(Toolkit& toolkit, const WindowRow& window, int button, int milliseconds) {
    EXPECT_TRUE(Present(Toplevel(toolkit, window)));
    GtkWidget* widget = Widget(toolkit, button);
    int x = 0;
    int y = 0;
    ScreenPoint(widget, gtk_widget_get_allocated_width(widget) / 2, gtk_widget_get_allocated_height(widget) / 2, &x,
                &y);
    PauseClick click;
    click.command = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    g_signal_connect(widget, "clicked", G_CALLBACK(NoteClicked), &click);
    const guint send_source = g_idle_add(SendClick, &click);
    toolkit.Pause(milliseconds);
    const int acted = click.acted;
    g_signal_handlers_disconnect_by_data(widget, &click);
    if (!click.sent) g_source_remove(send_source);
    if (click.check_source != 0) g_source_remove(click.check_source);
    EXPECT_TRUE(click.sent) << "no click sent while the pause ran";
    EXPECT_TRUE(click.taken) << "the pause was over before the click reached it";
    return acted;
  }

  GtkWidget* page = nullptr;
  int page_host = 0;
  GtkWidget* watched = nullptr;
  int tabs = 0;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, ToolkitContract, GtkDriver);

}  // namespace
}  // namespace kloverta
