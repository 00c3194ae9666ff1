#include "browser/webkit/window_place.h"

#include <algorithm>

#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

struct Frame {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

GdkRectangle WorkArea(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area = {0, 0, 800, 600};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

Frame FrameOf(GdkWindow* window) {
  GdkRectangle outer;
  gdk_window_get_frame_extents(window, &outer);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  return {std::max(x - outer.x, 0), std::max(outer.x + outer.width - (x + width), 0), std::max(y - outer.y, 0),
          std::max(outer.y + outer.height - (y + height), 0)};
}

// The frame the window manager gives the program's windows, as one that is
// on screen has it; none when none is.
Frame LikelyFrame(GtkWindow* window) {
  Frame frame;
  const Owned<GList, g_list_free> toplevels(gtk_window_list_toplevels());
  for (GList* item = toplevels.get(); item != nullptr; item = item->next) {
    GtkWidget* other = GTK_WIDGET(item->data);
    if (other == GTK_WIDGET(window) || !gtk_widget_get_mapped(other) ||
        gtk_window_get_window_type(GTK_WINDOW(other)) != GTK_WINDOW_TOPLEVEL ||
        !gtk_window_get_decorated(GTK_WINDOW(other))) {
      continue;
    }
    frame = FrameOf(gtk_widget_get_window(other));
    break;
  }
  return frame;
}

// Client size cut to the area, and where the outer rectangle goes.
void Fit(GtkWindow* window, const Frame& frame, bool resize) {
  const GdkRectangle area = WorkArea(gtk_widget_get_display(GTK_WIDGET(window)));
  int width = 0;
  int height = 0;
  if (resize) {
    gtk_window_get_size(window, &width, &height);
  } else {
    gtk_window_get_default_size(window, &width, &height);
  }
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  const int fit_width = std::max(std::min(width, area.width - frame_width), 1);
  const int fit_height = std::max(std::min(height, area.height - frame_height), 1);
  if (resize) {
    if (fit_width != width || fit_height != height) gtk_window_resize(window, fit_width, fit_height);
  } else {
    gtk_window_set_default_size(window, fit_width, fit_height);
  }
  gtk_window_move(window, area.x + (area.width - fit_width - frame_width) / 2,
                  area.y + (area.height - fit_height - frame_height) / 2);
}

bool OutsideWorkArea(GtkWidget* widget) {
  GdkRectangle outer;
  gdk_window_get_frame_extents(gtk_widget_get_window(widget), &outer);
  const GdkRectangle area = WorkArea(gtk_widget_get_display(widget));
  return outer.x < area.x || outer.y < area.y || outer.x + outer.width > area.x + area.width ||
         outer.y + outer.height > area.y + area.height;
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMapped), nullptr);
  if (OutsideWorkArea(widget)) Fit(GTK_WINDOW(widget), FrameOf(gtk_widget_get_window(widget)), true);
  return FALSE;
}

}  // namespace

void PlaceWithinWorkArea(GtkWindow* window) {
  Fit(window, LikelyFrame(window), false);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);
}

}  // namespace kloverta::webkit_detail
