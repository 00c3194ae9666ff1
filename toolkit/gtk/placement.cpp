#include "toolkit/gtk/placement.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kloverta {
namespace {

// Long enough for any window manager that is not stuck; a frame that comes
// later is corrected after mapping.
constexpr gint64 kFrameAnswerWaitUs = 500 * 1000;

bool IsX11(GdkWindow* window) { return window != nullptr && GDK_IS_X11_DISPLAY(gdk_window_get_display(window)); }

}  // namespace

GdkMonitor* PrimaryOrFirstMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

Rect PrimaryMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = PrimaryOrFirstMonitor(display);
  if (monitor == nullptr) return {0, 0, 800, 600};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

std::optional<FrameExtents> ReadFrameExtents(GdkWindow* window) {
  if (!IsX11(window)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A window that is already gone raises an X error, which GDK would otherwise treat as fatal; the
  // trap turns it into a failed status.
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, GDK_WINDOW_XID(window), atom, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<FrameExtents> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    // Xlib hands format 32 items over as C longs, even where a long has 64 bits, so a 32-bit
    // pointer would misread them.
    const long* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                           static_cast<int>(values[3])};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

FrameExtents RequestFrameExtents(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!IsX11(window)) return {};
  GdkScreen* screen = gdk_window_get_screen(window);
  // Without this check, a window manager that does not know the request would cost the full wait.
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return {};
  }
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent request = {};
  request.xclient.type = ClientMessage;
  request.xclient.display = xdisplay;
  request.xclient.window = GDK_WINDOW_XID(window);
  request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  // The message goes to the root window with the substructure masks, which is where a window
  // manager listens for requests.
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
  // The answer is a property on our own window; polling it keeps the GTK
  // event queue out of this.
  const gint64 deadline = g_get_monotonic_time() + kFrameAnswerWaitUs;
  while (g_get_monotonic_time() < deadline) {
    if (auto extents = ReadFrameExtents(window)) return *extents;
    g_usleep(2000);
  }
  return {};
}

}  // namespace kloverta
