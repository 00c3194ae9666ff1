#include "toolkit/gtk/windows.h"

#include <algorithm>
#include <vector>

#include "codepage/cp1251.h"
#include "toolkit/gtk/fixed_layout.h"
#include "toolkit/gtk/gtk_toolkit.h"
#include "toolkit/gtk/main_loop.h"
#include "toolkit/gtk/placement.h"

namespace kloverta {

namespace {

// A window manager that maps a window takes a round trip or two; one that
// takes longer than this is treated as having mapped it.
constexpr guint kMapWaitMs = 2000;
constexpr guint kCorrectionWaitMs = 500;

}  // namespace

// Spelt out rather than as "all but": some window managers read only the
// explicit form.
void SetWindowManagerHints(GdkWindow* window, unsigned style) {
  unsigned functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  unsigned decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
  if (style & kMinimizeBox) {
    functions |= GDK_FUNC_MINIMIZE;
    decorations |= GDK_DECOR_MINIMIZE;
  }
  if (style & kMaximizeBox) {
    functions |= GDK_FUNC_MAXIMIZE;
    decorations |= GDK_DECOR_MAXIMIZE;
  }
  if (style & kSizingBorder) {
    functions |= GDK_FUNC_RESIZE;
    decorations |= GDK_DECOR_RESIZEH;
  }
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(decorations));
}

GdkRectangle OuterRect(GdkWindow* window) {
  GdkRectangle outer;
  gdk_window_get_frame_extents(window, &outer);
  return outer;
}

FrameExtents MeasuredFrame(GdkWindow* window, const GdkRectangle& outer) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  return {x - outer.x, outer.x + outer.width - (x + width), y - outer.y, outer.y + outer.height - (y + height)};
}

std::optional<LayoutScale> FittedToWorkArea(GdkDisplay* display, const LayoutScale& scale, Size logical_client,
                                            const FrameExtents& frame) {
  GdkMonitor* monitor = PrimaryOrFirstMonitor(display);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  const int pixel_scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  // The window manager measures the frame in the screen's own pixels.
  const auto in_gdk_pixels = [pixel_scale](int pixels) { return (pixels + pixel_scale - 1) / pixel_scale; };
  const Size room = {work.width - in_gdk_pixels(frame.left + frame.right),
                     work.height - in_gdk_pixels(frame.top + frame.bottom)};
  const int least_dpi = (LayoutScale::kBaseDpi + pixel_scale - 1) / pixel_scale;
  return scale.FittedTo(logical_client, room, least_dpi);
}

std::string TextDpiCss(int dpi) { return "* { -gtk-dpi: " + std::to_string(dpi) + "; }"; }

// The program's sizes and places are in the layout's units; the window
// system's, from here on, in pixels.
bool GtkToolkit::OpenWindowImpl(int window, std::string_view caption, Size logical_client, unsigned style) {
  Size client = scale_.ToDevice(logical_client);
  const bool resizable = (style & kSizingBorder) != 0;
  auto entry = std::make_unique<WindowEntry>();
  entry->toolkit = this;
  entry->number = window;
  entry->client = client;
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->layout = NewFixedLayout(client.width, client.height, !resizable);
  GtkWindow* toplevel = GTK_WINDOW(entry->window);
  gtk_window_set_title(toplevel, Cp1251ToUtf8(caption).c_str());
  if (icon_ != nullptr) gtk_window_set_icon(toplevel, icon_.get());
  gtk_window_set_resizable(toplevel, resizable);
  gtk_container_add(GTK_CONTAINER(toplevel), entry->layout);
  gtk_widget_show(entry->layout);

  WindowEntry* data = entry.get();
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(OnDelete), data);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnKey), data);
  g_signal_connect(toplevel, "key-release-event", G_CALLBACK(OnKey), data);
  g_signal_connect(toplevel, "focus", G_CALLBACK(OnFocusWalk), data);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(OnWindowState), data);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(OnMap), data);
  g_signal_connect(entry->layout, "size-allocate", G_CALLBACK(OnLayoutAllocate), data);

  gtk_widget_realize(entry->window);
  SetWindowManagerHints(gtk_widget_get_window(entry->window), style);
  const FrameExtents frame = RequestFrameExtents(entry->window);
  if (window == main_window_ && !scale_settled_) {
    SettleScale(logical_client, frame);
    client = scale_.ToDevice(logical_client);
    entry->client = client;
  }

  windows_[window] = std::move(entry);
  last_opened_ = window;
  PlaceCentred(*data, client, resizable, frame);
  gtk_window_present(toplevel);
  WaitUntilMapped(*data);
  CorrectPlacement(*data, client, resizable);
  data->settled = true;
  const Size now = DeviceClientSize(*data);
  // A window cut down to the screen starts smaller than asked for; the
  // program learns it the way it learns of any later change.
  if (!(now == client)) Queue({SizeEvent, window});
  data->client = now;
  return true;
}

// The text size stays the desktop's unless the main window would then leave
// the screen's work area; it is cut to fit, the text of every window of the
// program (GTK's own dialogs included) with it, so that captions still fit
// their buttons.
void GtkToolkit::SettleScale(Size logical_client, const FrameExtents& frame) {
  scale_settled_ = true;
  GdkDisplay* display = gdk_display_get_default();
  const std::optional<LayoutScale> fitted = FittedToWorkArea(display, scale_, logical_client, frame);
  if (!fitted || fitted->dpi() == scale_.dpi()) return;
  scale_ = *fitted;
  gtk_css_provider_load_from_data(exact_size_css_.get(), ExactSizeCss(scale_).c_str(), -1, nullptr);
  if (fitted_text_css_ == nullptr) {
    fitted_text_css_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_screen(gdk_display_get_default_screen(display),
                                              GTK_STYLE_PROVIDER(fitted_text_css_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(fitted_text_css_.get(), TextDpiCss(scale_.dpi()).c_str(), -1, nullptr);
}

void GtkToolkit::PlaceCentred(WindowEntry& entry, Size client, bool resizable, const FrameExtents& frame) {
  const Placement placement = CentredPlacement(PrimaryMonitor(gtk_widget_get_display(entry.window)), client, frame);
  if (resizable) {
    gtk_window_set_default_size(GTK_WINDOW(entry.window), placement.client.width, placement.client.height);
  }
  SetFixedLayoutSize(entry.layout, placement.client.width, placement.client.height);
  gtk_window_move(GTK_WINDOW(entry.window), placement.x, placement.y);
}

void GtkToolkit::WaitUntilMapped(WindowEntry& entry) {
  ReplayDeferred();
  IterateUntil([&] { return entry.mapped; }, kMapWaitMs);
  // Let the layout that follows the window manager's answer happen.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The frame is measured now that the window manager has put it on; one
// that did not say beforehand what it would be gets the window moved (and,
// on a small screen, cut) here.
void GtkToolkit::CorrectPlacement(WindowEntry& entry, Size requested, bool resizable) {
  GdkWindow* window = gtk_widget_get_window(entry.window);
  const GdkRectangle outer = OuterRect(window);
  const Placement wanted =
      CentredPlacement(PrimaryMonitor(gdk_window_get_display(window)), requested, MeasuredFrame(window, outer));
  const Size client = {gtk_widget_get_allocated_width(entry.layout), gtk_widget_get_allocated_height(entry.layout)};
  if (outer.x == wanted.x && outer.y == wanted.y && client == wanted.client) return;
  if (!(client == wanted.client)) {
    SetFixedLayoutSize(entry.layout, wanted.client.width, wanted.client.height);
    if (resizable) gtk_window_resize(GTK_WINDOW(entry.window), wanted.client.width, wanted.client.height);
  }
  gtk_window_move(GTK_WINDOW(entry.window), wanted.x, wanted.y);
  IterateUntil(
      [&] {
        const GdkRectangle now = OuterRect(window);
        return now.x == wanted.x && now.y == wanted.y &&
               gtk_widget_get_allocated_width(entry.layout) == wanted.client.width &&
               gtk_widget_get_allocated_height(entry.layout) == wanted.client.height;
      },
      kCorrectionWaitMs);
}

void GtkToolkit::CloseWindow(int window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  WindowEntry* entry = found->second.get();
  for (int control : std::vector<int>(entry->controls)) DestroyControl(control);
  g_signal_handlers_disconnect_by_data(entry->window, entry);
  g_signal_handlers_disconnect_by_data(entry->layout, entry);
  busy_cursor_.Forget(gtk_widget_get_window(entry->window));
  gtk_widget_destroy(entry->window);
  windows_.erase(found);
  if (last_opened_ == window) last_opened_ = -1;
}

Size GtkToolkit::ClientSize(int window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return {};
  return scale_.ToLogical(DeviceClientSize(*found->second));
}

Size GtkToolkit::DeviceClientSize(const WindowEntry& entry) const {
  if (!entry.settled && !gtk_widget_get_mapped(entry.window)) return entry.client;
  return {gtk_widget_get_allocated_width(entry.layout), gtk_widget_get_allocated_height(entry.layout)};
}

gboolean GtkToolkit::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->toolkit->Queue({CloseEvent, entry->number});
  return TRUE;  // the program decides whether the window goes
}

gboolean GtkToolkit::OnMap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowEntry*>(data)->mapped = true;
  return FALSE;
}

gboolean GtkToolkit::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Restoring a minimised window counts as a size change, as it does on
  // other systems, though the size is the same.
  if (entry->iconified && !iconified && entry->settled) entry->toolkit->Queue({SizeEvent, entry->number});
  entry->iconified = iconified;
  return FALSE;
}

void GtkToolkit::OnLayoutAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (!entry->settled) return;
  const Size now = {allocation->width, allocation->height};
  if (now == entry->client) return;
  entry->client = now;
  if (!entry->iconified) entry->toolkit->Queue({SizeEvent, entry->number});
}

int GtkToolkit::OwnWindowOf(GdkWindow* window) const {
  if (window == nullptr || gdk_window_is_destroyed(window)) return -1;
  GdkWindow* top = gdk_window_get_toplevel(window);
  for (const auto& [number, entry] : windows_) {
    if (gtk_widget_get_window(entry->window) == top) return number;
  }
  return -1;
}

int GtkToolkit::WindowOfWidget(GtkWidget* widget) const {
  if (widget == nullptr) return -1;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  for (const auto& [number, entry] : windows_) {
    if (entry->window == top) return number;
  }
  return -1;
}

}  // namespace kloverta
