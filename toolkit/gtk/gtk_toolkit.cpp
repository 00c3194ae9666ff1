#include "toolkit/gtk/gtk_toolkit.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "assets/assets.h"
#include "codepage/cp1251.h"
#include "toolkit/gtk/fixed_layout.h"
#include "toolkit/gtk/placement.h"
#include "toolkit/gtk/quit_signals.h"
#include "toolkit/picture.h"

namespace kloverta {
namespace {

// Adwaita gives entries and buttons a minimum height of about 34 pixels and
// wide padding; the program's controls are 20 pixels high and sized to their
// captions, so those minimums go. The captions were sized for the 8-point
// default GUI font of Windows; the desktop's font family stays, at that size,
// which grows with the desktop's text as the layout does, the padding with it.
std::string ExactSizeCss(const LayoutScale& scale) {
  const std::string entry = std::to_string(scale.ToDevice(3));
  const std::string button = std::to_string(scale.ToDevice(2));
  return "entry { min-height: 0; min-width: 0; padding: 0 " + entry + "px; font-size: 8pt; }\n" +
         "button { min-height: 0; min-width: 0; padding: 0 " + button + "px; font-size: 8pt; }\n" +
         "label { font-size: 8pt; }\n";
}

// The resolution GTK sets the text at: Xft.dpi or the desktop's own
// setting, times GDK_DPI_SCALE.
LayoutScale TextScale() {
  GdkScreen* screen = gdk_screen_get_default();
  return LayoutScale::ForResolution(screen != nullptr ? gdk_screen_get_resolution(screen) : -1);
}

// A window manager that maps a window takes a round trip or two; one that
// takes longer than this is treated as having mapped it.
constexpr guint kMapWaitMs = 2000;
constexpr guint kPaintWaitMs = 1000;
constexpr guint kCorrectionWaitMs = 500;
// A text field's menu comes once the clipboard has said what it holds; one
// whose owner does not answer by then lets the right click be reported.
constexpr guint kEntryMenuWaitMs = 3000;

// A polite kill closes the program's first window, as its close box does.
constexpr int kMainWindow = 0;

bool IsTabStop(ControlKind kind) {
  return kind == ControlKind::TextField || kind == ControlKind::MaskedTextField || kind == ControlKind::PushButton;
}

bool IsEntry(ControlKind kind) { return kind == ControlKind::TextField || kind == ControlKind::MaskedTextField; }

bool IsInput(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH: return true;
    default: return false;
  }
}

GdkPixbuf* PixbufOf(const Bitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, bitmap.width, bitmap.height);
  if (pixbuf == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t row_bytes = static_cast<std::size_t>(bitmap.width) * 3;
  for (int row = 0; row < bitmap.height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(row) * stride, bitmap.rgb.data() + row * row_bytes, row_bytes);
  }
  return pixbuf;
}

constexpr const char* kPictureKey = "kloverta-picture";

// At the layout's scale, from the top-left corner; where the picture ends the
// window's background shows.
gboolean DrawPicture(GtkWidget* widget, cairo_t* cr, gpointer scale) {
  auto* surface = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(widget), kPictureKey));
  if (surface == nullptr) return FALSE;
  const int dpi = static_cast<const LayoutScale*>(scale)->dpi();
  if (dpi != LayoutScale::kBaseDpi) {
    const double factor = static_cast<double>(dpi) / LayoutScale::kBaseDpi;
    cairo_scale(cr, factor, factor);
  }
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

// Pictures are held the way they are painted: the picture shows on the very
// first frame without a conversion from a pixbuf that would take longer than
// the frame itself.
cairo_surface_t* SurfaceOf(const Bitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* rgb = bitmap.rgb.data();
  for (int row = 0; row < bitmap.height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(row) * stride);
    for (int column = 0; column < bitmap.width; ++column, rgb += 3) {
      out[column] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Runs the main loop until `done` or `milliseconds` have passed.
template <typename Done>
void IterateUntil(Done done, guint milliseconds) {
  bool timed_out = false;
  const guint timer = g_timeout_add(milliseconds, SetFlag, &timed_out);
  while (!done() && !timed_out) gtk_main_iteration_do(TRUE);
  if (!timed_out) g_source_remove(timer);
}

void CollectWindows(GdkWindow* window, std::vector<GdkWindow*>& seen) {
  seen.push_back(window);
  for (GList* child = gdk_window_peek_children(window); child != nullptr; child = child->next) {
    CollectWindows(GDK_WINDOW(child->data), seen);
  }
}

// Which boxes and borders the frame offers. Spelt out rather than as "all
// but": some window managers read only the explicit form.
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

// A fresh owner-only folder under $XDG_RUNTIME_DIR, or else the temporary
// directory, that goes however the process ends; empty when none can be made.
std::filesystem::path MakePrivateFolder() {
  std::vector<std::string> bases;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    bases.emplace_back(runtime);
  }
  bases.emplace_back(g_get_tmp_dir());
  for (const std::string& base : bases) {
    std::string pattern = base + "/kloverta-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    chmod(pattern.c_str(), 0700);
    RemoveAtAnyEnd(pattern);
    return pattern;
  }
  return {};
}

void RemovePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  RemoveAtAnyEnd({});
}

}  // namespace

GtkToolkit::GtkToolkit() : scale_(TextScale()), private_folder_(MakePrivateFolder, RemovePrivateFolder) {
  exact_size_css_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(exact_size_css_, ExactSizeCss(scale_).c_str(), -1, nullptr);
  if (auto bitmap = DecodePng(IconPng())) icon_ = PixbufOf(*bitmap);
  gdk_event_handler_set(OnGdkEvent, this, nullptr);
  WatchQuitSignals(
      +[](void* self) {
        static_cast<GtkToolkit*>(self)->Queue({CloseEvent, kMainWindow});
      },
      this);
}

GtkToolkit::~GtkToolkit() {
  while (!windows_.empty()) CloseWindow(windows_.begin()->first);
  LetEntryMenuGo();
  gdk_event_handler_set(
      +[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  for (GdkEvent* event : deferred_) gdk_event_free(event);
  RestoreCursors();
  ReleasePictures();
  if (icon_ != nullptr) g_object_unref(icon_);
  g_object_unref(exact_size_css_);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  private_folder_.Drop();
  // Last, so that a kill meanwhile still ends in this shutdown.
  StopWatchingQuitSignals();
}

// ---- windows ---------------------------------------------------------------

// The program's sizes and places are in the layout's units; the window
// system's, from here on, in pixels.
bool GtkToolkit::OpenWindow(int window, std::string_view caption, Size logical_client, unsigned style) {
  CloseWindow(window);
  const Size client = scale_.ToDevice(logical_client);
  const bool resizable = (style & kSizingBorder) != 0;
  auto entry = std::make_unique<WindowEntry>();
  entry->toolkit = this;
  entry->number = window;
  entry->client = client;
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->layout = NewFixedLayout(client.width, client.height, !resizable);
  GtkWindow* toplevel = GTK_WINDOW(entry->window);
  gtk_window_set_title(toplevel, Cp1251ToUtf8(caption).c_str());
  if (icon_ != nullptr) gtk_window_set_icon(toplevel, icon_);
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

  windows_[window] = std::move(entry);
  last_opened_ = window;
  PlaceCentred(*data, client, resizable);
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

void GtkToolkit::PlaceCentred(WindowEntry& entry, Size client, bool resizable) {
  const FrameExtents frame = RequestFrameExtents(entry.window);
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
  const auto outer_now = [window] {
    GdkRectangle outer;
    gdk_window_get_frame_extents(window, &outer);
    return outer;
  };
  const GdkRectangle outer = outer_now();
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  const FrameExtents frame = {x - outer.x, outer.x + outer.width - (x + width), y - outer.y,
                              outer.y + outer.height - (y + height)};
  const Placement wanted = CentredPlacement(PrimaryMonitor(gdk_window_get_display(window)), requested, frame);
  const Size client = {gtk_widget_get_allocated_width(entry.layout), gtk_widget_get_allocated_height(entry.layout)};
  if (outer.x == wanted.x && outer.y == wanted.y && client == wanted.client) return;
  if (!(client == wanted.client)) {
    SetFixedLayoutSize(entry.layout, wanted.client.width, wanted.client.height);
    if (resizable) gtk_window_resize(GTK_WINDOW(entry.window), wanted.client.width, wanted.client.height);
  }
  gtk_window_move(GTK_WINDOW(entry.window), wanted.x, wanted.y);
  IterateUntil(
      [&] {
        const GdkRectangle now = outer_now();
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
  std::erase_if(saved_cursors_, [&](const SavedCursor& saved) {
    if (gdk_window_get_toplevel(saved.window) != gtk_widget_get_window(entry->window)) return false;
    g_object_unref(saved.window);
    if (saved.cursor != nullptr) g_object_unref(saved.cursor);
    return true;
  });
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

// ---- keyboard --------------------------------------------------------------

namespace {

bool IsTabKey(const GdkEventKey* event) {
  const guint key = event->keyval;
  if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab && key != GDK_KEY_KP_Tab) return false;
  return (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

bool IsSpaceKey(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_space && (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

}  // namespace

// The keys as a window without a dialog manager has them: Tab and Shift+Tab
// move the focus and go no further, not to the focused control and not to
// the page; every other key goes to the focused control alone. GTK's window
// would also move the focus on the arrows and Ctrl+Tab and click on Enter
// and Space; of that only Space on a button stays, as a push button's own.
gboolean GtkToolkit::OnKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (IsTabKey(event)) {
    const bool shift = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
    if (event->type == GDK_KEY_PRESS) {
      entry->toolkit->MoveFocus(*entry, shift ? TabDirection::kBackwards : TabDirection::kForwards);
    }
    return TRUE;
  }
  // A button finishes its click on the release of Space.
  if (event->type != GDK_KEY_PRESS) return FALSE;
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
  if (IsSpaceKey(event)) entry->toolkit->ClickFocusedButton(*entry);
  return TRUE;
}

// GTK's own walk of the focus from widget to widget does not run: the page
// hands the focus on that way (on Ctrl+Tab at its last link, say), and so
// would a window shown without a focus. Only Tab and Shift+Tab move it.
gboolean GtkToolkit::OnFocusWalk(GtkWidget*, GtkDirectionType, gpointer) { return TRUE; }

// Through the window's enabled, visible tab stops (NextTabStop), from the
// control that holds the focus, itself or inside it as the page is inside
// its host.
void GtkToolkit::MoveFocus(WindowEntry& entry, TabDirection direction) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry.window));
  std::vector<const ControlEntry*> order;
  std::vector<TabControl> tab;
  for (int control : entry.controls) {
    const ControlEntry* found = FindControl(control);
    if (found == nullptr) continue;
    GtkWidget* widget = found->widget;
    order.push_back(found);
    tab.push_back({IsTabStop(found->kind) && gtk_widget_is_sensitive(widget) && gtk_widget_is_visible(widget),
                   focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))});
  }
  const std::optional<std::size_t> next = NextTabStop(tab, direction);
  if (!next) return;
  const ControlEntry& stop = *order[*next];
  if (IsEntry(stop.kind)) {
    // Arriving by Tab, the whole text is selected, ready to be typed over.
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(stop.widget));
    gtk_editable_select_region(GTK_EDITABLE(stop.widget), 0, -1);
  } else {
    gtk_widget_grab_focus(stop.widget);
  }
}

void GtkToolkit::ClickFocusedButton(WindowEntry& entry) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry.window));
  for (int number : entry.controls) {
    const ControlEntry* control = FindControl(number);
    if (control != nullptr && control->widget == focus && control->kind == ControlKind::PushButton) {
      gtk_widget_activate(focus);
      return;
    }
  }
}

// ---- controls --------------------------------------------------------------

GtkToolkit::ControlEntry* GtkToolkit::FindControl(int control) {
  auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second.get();
}

bool GtkToolkit::CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) {
  auto window = windows_.find(last_opened_);
  if (window == windows_.end()) return false;
  DestroyControl(control);
  auto entry = std::make_unique<ControlEntry>(ControlEntry{this, control, last_opened_, kind, nullptr, rect});
  GtkWidget* widget = NewWidget(*entry, Cp1251ToUtf8(text));
  if (IsEntry(kind) || kind == ControlKind::PushButton || kind == ControlKind::Label) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(exact_size_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  AddToLayout(*entry, widget);
  window->second->controls.push_back(control);
  controls_[control] = std::move(entry);
  return true;
}

// The widget of a kind, showing `utf8`, with its reports connected; the
// initial text reports nothing.
GtkWidget* GtkToolkit::NewWidget(ControlEntry& entry, const std::string& utf8) {
  GtkWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::TextField:
    case ControlKind::MaskedTextField:
      widget = gtk_entry_new();
      gtk_entry_set_has_frame(GTK_ENTRY(widget), TRUE);
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 0);
      gtk_entry_set_visibility(GTK_ENTRY(widget), entry.kind == ControlKind::TextField);
      gtk_entry_set_text(GTK_ENTRY(widget), utf8.c_str());
      g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &entry);
      g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), &entry);
      g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), &entry);
      g_signal_connect(widget, "button-press-event", G_CALLBACK(OnEntryButtonPress), &entry);
      g_signal_connect(widget, "populate-popup", G_CALLBACK(OnPopulatePopup), &entry);
      break;
    case ControlKind::PushButton:
      widget = gtk_button_new_with_label(utf8.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &entry);
      break;
    case ControlKind::Label:
      widget = gtk_label_new(utf8.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
      gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
      break;
    case ControlKind::Picture:
      // Drawn by hand rather than by a GtkImage, which measures the fonts
      // for its baseline: the first measure loads the font configuration,
      // which would hold the splash back by tens of milliseconds.
      widget = gtk_drawing_area_new();
      g_signal_connect(widget, "draw", G_CALLBACK(DrawPicture), const_cast<LayoutScale*>(&scale_));
      // Announced as the picture it is, as an image would be.
      atk_object_set_role(gtk_widget_get_accessible(widget), ATK_ROLE_ICON);
      break;
    case ControlKind::BrowserHost: widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); break;
  }
  return widget;
}

void GtkToolkit::AddToLayout(ControlEntry& entry, GtkWidget* widget) {
  entry.widget = widget;
  WindowEntry& window = *windows_.at(entry.window);
  const Rect rect = scale_.ToDevice(entry.rect);
  gtk_widget_set_size_request(widget, std::max(rect.width, 0), std::max(rect.height, 0));
  gtk_fixed_put(GTK_FIXED(window.layout), widget, rect.x, rect.y);
  gtk_widget_show(widget);
}

bool GtkToolkit::CreatePictureControl(int control, Rect rect, int picture) {
  if (!CreateControl(control, ControlKind::Picture, rect, {})) return false;
  auto found = pictures_.find(picture);
  if (found == pictures_.end()) return true;
  // The control keeps what it shows after the pictures are released.
  g_object_set_data_full(G_OBJECT(FindControl(control)->widget), kPictureKey, cairo_surface_reference(found->second),
                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
  return true;
}

void GtkToolkit::DestroyControl(int control) {
  auto found = controls_.find(control);
  if (found == controls_.end()) return;
  ControlEntry* entry = found->second.get();
  g_signal_handlers_disconnect_by_data(entry->widget, entry);
  auto window = windows_.find(entry->window);
  if (window != windows_.end()) {
    std::erase(window->second->controls, control);
    gtk_widget_destroy(entry->widget);
  }
  controls_.erase(found);
}

void GtkToolkit::SetText(int control, std::string_view text) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  const std::string utf8 = Cp1251ToUtf8(text);
  if (IsEntry(entry->kind)) {
    gtk_entry_set_text(GTK_ENTRY(entry->widget), utf8.c_str());
  } else if (entry->kind == ControlKind::PushButton) {
    gtk_button_set_label(GTK_BUTTON(entry->widget), utf8.c_str());
  } else if (entry->kind == ControlKind::Label) {
    gtk_label_set_text(GTK_LABEL(entry->widget), utf8.c_str());
  }
}

std::string GtkToolkit::GetText(int control) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return {};
  const char* utf8 = nullptr;
  if (IsEntry(entry->kind)) {
    utf8 = gtk_entry_get_text(GTK_ENTRY(entry->widget));
  } else if (entry->kind == ControlKind::PushButton) {
    utf8 = gtk_button_get_label(GTK_BUTTON(entry->widget));
  } else if (entry->kind == ControlKind::Label) {
    utf8 = gtk_label_get_text(GTK_LABEL(entry->widget));
  }
  return utf8 == nullptr ? std::string() : Utf8ToCp1251(utf8);
}

void GtkToolkit::MoveControl(int control, Rect logical) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  entry->rect = logical;
  const Rect rect = scale_.ToDevice(logical);
  GtkWidget* layout = gtk_widget_get_parent(entry->widget);
  gtk_widget_set_size_request(entry->widget, std::max(rect.width, 0), std::max(rect.height, 0));
  gtk_fixed_move(GTK_FIXED(layout), entry->widget, rect.x, rect.y);
}

Rect GtkToolkit::ControlRect(int control) {
  ControlEntry* entry = FindControl(control);
  return entry == nullptr ? Rect{} : entry->rect;
}

void GtkToolkit::SetAccessibleName(int control, std::string_view name) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  const std::string utf8 = Cp1251ToUtf8(name);
  if (AtkObject* accessible = gtk_widget_get_accessible(entry->widget)) atk_object_set_name(accessible, utf8.c_str());
}

void GtkToolkit::SetTooltip(int control, std::string_view text) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  gtk_widget_set_tooltip_text(entry->widget, text.empty() ? nullptr : Cp1251ToUtf8(text).c_str());
}

void* GtkToolkit::NativeHandle(int control) {
  ControlEntry* entry = FindControl(control);
  return entry == nullptr ? nullptr : entry->widget;
}

void GtkToolkit::OnClicked(GtkButton*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
}

void GtkToolkit::OnChanged(GtkEditable*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
}

gboolean GtkToolkit::OnFocus(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
  return FALSE;
}

// A text field opens its own menu on a right-button press, a moment later
// (it asks the clipboard first); the click is held back from the press until
// the menu has closed, whether by a choice or by being dismissed.
gboolean GtkToolkit::OnEntryButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  GtkToolkit* self = static_cast<ControlEntry*>(data)->toolkit;
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) return FALSE;
  self->LetEntryMenuGo();
  self->entry_menu_click_ = self->HoldRightClick();
  if (self->entry_menu_click_ != 0) self->entry_menu_timer_ = g_timeout_add(kEntryMenuWaitMs, OnEntryMenuLate, self);
  return FALSE;  // the field opens its menu
}

void GtkToolkit::OnPopulatePopup(GtkEntry*, GtkWidget* popup, gpointer data) {
  GtkToolkit* self = static_cast<ControlEntry*>(data)->toolkit;
  // One opened from the keyboard holds nothing back.
  if (!GTK_IS_MENU(popup) || self->entry_menu_click_ == 0 || self->entry_menu_ != nullptr) return;
  if (self->entry_menu_timer_ != 0) g_source_remove(std::exchange(self->entry_menu_timer_, 0));
  self->entry_menu_ = popup;
  g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&self->entry_menu_));
  g_signal_connect(popup, "deactivate", G_CALLBACK(OnMenuDeactivate), self);
}

void GtkToolkit::OnMenuDeactivate(GtkMenuShell*, gpointer self) { static_cast<GtkToolkit*>(self)->LetEntryMenuGo(); }

gboolean GtkToolkit::OnEntryMenuLate(gpointer data) {
  auto* self = static_cast<GtkToolkit*>(data);
  self->entry_menu_timer_ = 0;
  self->LetEntryMenuGo();
  return G_SOURCE_REMOVE;
}

void GtkToolkit::LetEntryMenuGo() {
  if (entry_menu_timer_ != 0) g_source_remove(std::exchange(entry_menu_timer_, 0));
  if (entry_menu_ != nullptr) {
    g_signal_handlers_disconnect_by_data(entry_menu_, this);
    g_object_remove_weak_pointer(G_OBJECT(entry_menu_), reinterpret_cast<gpointer*>(&entry_menu_));
    entry_menu_ = nullptr;
  }
  LetRightClickGo(std::exchange(entry_menu_click_, 0));
}

// ---- pictures --------------------------------------------------------------

bool GtkToolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  auto bitmap = DecodePng(png);
  if (!bitmap) return false;
  cairo_surface_t* surface = SurfaceOf(*bitmap);
  if (surface == nullptr) return false;
  auto [slot, inserted] = pictures_.try_emplace(picture, surface);
  if (!inserted) {
    cairo_surface_destroy(slot->second);
    slot->second = surface;
  }
  return true;
}

void GtkToolkit::ReleasePictures() {
  for (auto& [number, surface] : pictures_) cairo_surface_destroy(surface);
  pictures_.clear();
}

// ---- painting, pausing, the busy cursor -------------------------------------

void GtkToolkit::Flush() {
  ReplayDeferred();
  struct Watch {
    GdkFrameClock* clock;
    gulong handler;
    bool painted;
  };
  std::vector<Watch> watches;
  watches.reserve(windows_.size());
  for (auto& [number, entry] : windows_) {
    if (!gtk_widget_get_mapped(entry->window)) continue;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(entry->window);
    if (clock == nullptr) continue;
    watches.push_back({GDK_FRAME_CLOCK(g_object_ref(clock)), 0, false});
    gtk_widget_queue_draw(entry->window);
  }
  auto on_painted = +[](GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; };
  for (Watch& watch : watches) {
    watch.handler = g_signal_connect(watch.clock, "after-paint", G_CALLBACK(on_painted), &watch.painted);
    gdk_frame_clock_request_phase(watch.clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  }
  IterateUntil([&] { return std::all_of(watches.begin(), watches.end(), [](const Watch& w) { return w.painted; }); },
               kPaintWaitMs);
  for (Watch& watch : watches) {
    g_signal_handler_disconnect(watch.clock, watch.handler);
    g_object_unref(watch.clock);
  }
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

namespace {

// The first text field GTK makes loads its input method and its styles, some
// ten milliseconds; one made and dropped behind a pause lets the controls
// made after it appear at once.
gboolean WarmUpTextField(gpointer) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), gtk_entry_new());
  gtk_widget_show_all(window);
  gtk_widget_destroy(window);
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkToolkit::Pause(int milliseconds) {
  // No paint of its own: a caller that wants the screen settled first says
  // so with Flush, and a second wait for the next frame would only delay the
  // pause's end. Whatever changes meanwhile is painted as the wait goes on.
  ReplayDeferred();
  static bool warmed = false;
  if (!warmed) g_idle_add_full(G_PRIORITY_LOW, WarmUpTextField, nullptr, nullptr);
  warmed = true;
  pausing_ = true;
  IterateUntil([] { return false; }, static_cast<guint>(std::max(milliseconds, 0)));
  pausing_ = false;
}

void GtkToolkit::ReplayDeferred() {
  std::vector<GdkEvent*> events;
  events.swap(deferred_);
  for (GdkEvent* event : events) {
    HandleGdkEvent(event);
    gdk_event_free(event);
  }
}

void GtkToolkit::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  if (!busy) {
    RestoreCursors();
  } else {
    GdkCursor* watch = gdk_cursor_new_from_name(display, "wait");
    if (watch == nullptr) watch = gdk_cursor_new_for_display(display, GDK_WATCH);
    std::vector<GdkWindow*> windows;
    for (auto& [number, entry] : windows_) {
      if (GdkWindow* top = gtk_widget_get_window(entry->window)) CollectWindows(top, windows);
    }
    // Child windows (an entry's text area, the page) have cursors of their
    // own that would show through; each gets the watch and its own back later.
    for (GdkWindow* window : windows) {
      GdkCursor* own = gdk_window_get_cursor(window);
      saved_cursors_.push_back(
          {GDK_WINDOW(g_object_ref(window)), own != nullptr ? GDK_CURSOR(g_object_ref(own)) : nullptr});
      gdk_window_set_cursor(window, watch);
    }
    if (watch != nullptr) g_object_unref(watch);
  }
  gdk_display_flush(display);
}

void GtkToolkit::RestoreCursors() {
  for (SavedCursor& saved : saved_cursors_) {
    if (!gdk_window_is_destroyed(saved.window)) gdk_window_set_cursor(saved.window, saved.cursor);
    g_object_unref(saved.window);
    if (saved.cursor != nullptr) g_object_unref(saved.cursor);
  }
  saved_cursors_.clear();
}

// ---- events ----------------------------------------------------------------

void GtkToolkit::Queue(Event event) { pending_.push_back(event); }

void GtkToolkit::PostEvent(Event event) {
  pending_.push_back(event);
  g_main_context_wakeup(nullptr);
}

Event GtkToolkit::WaitEvent() {
  ReplayDeferred();
  while (pending_.empty()) gtk_main_iteration_do(TRUE);
  Event event = pending_.front();
  pending_.pop_front();
  return event;
}

void GtkToolkit::OnGdkEvent(GdkEvent* event, gpointer self) {
  auto* toolkit = static_cast<GtkToolkit*>(self);
  if ((toolkit->pausing_ || toolkit->busy_ || !toolkit->deferred_.empty()) && IsInput(event->type)) {
    // Input waits, as it does in a message queue, until the program next
    // asks for events; later input queues up behind it. A busy command may
    // run the main loop while it waits for the engine's answers: the input
    // that comes meanwhile waits too.
    toolkit->deferred_.push_back(gdk_event_copy(event));
    return;
  }
  toolkit->HandleGdkEvent(event);
}

namespace {

bool IsRightButton(const GdkEvent* event, GdkEventType type) {
  return event->type == type && event->button.button == 3;
}

}  // namespace

void GtkToolkit::HandleGdkEvent(GdkEvent* event) {
  const bool release = IsRightButton(event, GDK_BUTTON_RELEASE);
  if (IsRightButton(event, GDK_BUTTON_PRESS)) StartRightClick(event);
  // Taken before the event is handled: handling it may close the window.
  const int release_window = release ? OwnWindowOf(event->button.window) : -1;
  gtk_main_do_event(event);
  if (release) EndRightClick(release_window);
  if (event->type == GDK_UNMAP && event->any.window != nullptr &&
      gdk_window_get_window_type(event->any.window) == GDK_WINDOW_TEMP) {
    // The page does not always repaint what a closing menu or tooltip
    // uncovers (seen when another window took the focus meanwhile).
    for (auto& [number, entry] : windows_) gtk_widget_queue_draw(entry->window);
  }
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

// A right-button release reports to the program after the widgets, the page
// included, have handled it, and after the menu that the click opened, if
// any, has closed (HoldRightClick). A press that a pop-up took (a click on or
// beside an open menu, a modal dialog) is the pop-up's business and gives
// nothing; the click that opened that menu keeps its place.
void GtkToolkit::StartRightClick(GdkEvent* press) {
  const int own = OwnWindowOf(press->button.window);
  GtkWidget* grab = gtk_grab_get_current();
  right_press_taken_ = own < 0 || (grab != nullptr && WindowOfWidget(grab) != own);
  if (right_press_taken_) return;
  // A click still held by a menu that never came gives way to the new one.
  if (right_click_.serial != 0) DeliverRightClick();
  right_click_ = {++last_click_serial_, own, false, false};
}

// `window`: the window under the release, or -1 (over a menu).
void GtkToolkit::EndRightClick(int window) {
  if (std::exchange(right_press_taken_, false)) return;
  if (right_click_.serial == 0) {
    // No press was seen: a release over the program is still a right click.
    if (window >= 0) Queue({RightButtonUpEvent, window});
    return;
  }
  if (window >= 0) right_click_.window = window;
  right_click_.released = true;
  if (!right_click_.held) DeliverRightClick();
}

void GtkToolkit::DeliverRightClick() {
  const int window = right_click_.window;
  right_click_ = {};
  if (window >= 0) Queue({RightButtonUpEvent, window});
}

int GtkToolkit::HoldRightClick() {
  if (right_click_.serial == 0) return 0;
  right_click_.held = true;
  return right_click_.serial;
}

void GtkToolkit::LetRightClickGo(int click) {
  if (click == 0 || click != right_click_.serial) return;
  right_click_.held = false;
  if (right_click_.released) DeliverRightClick();
}

// ---- the private folder ----------------------------------------------------

std::filesystem::path GtkToolkit::PrivateFolder() { return private_folder_.Get(); }

// ---- opening ---------------------------------------------------------------

namespace {

// Why GTK could not open its display, in the words a user looks for.
std::string DisplayFailure() {
  const char* display = g_getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return std::string("не удаётся открыть дисплей: переменная DISPLAY не задана"_w1251);
  }
  return std::string("не удаётся открыть дисплей "_w1251) + Utf8ToCp1251(display);
}

}  // namespace

OpenedToolkit OpenToolkit() {
  // Placing windows needs X11; under Wayland that means XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return {nullptr, DisplayFailure()};
  return {std::make_unique<GtkToolkit>(), {}};
}

void TellAtStart(std::string_view line) {
  const std::string utf8 = "kloverta: " + Cp1251ToUtf8(line) + "\n";
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kloverta
