#include "toolkit/gtk/painting.h"

#include <algorithm>

#include "toolkit/gtk/gtk_toolkit.h"
#include "toolkit/gtk/main_loop.h"

namespace kloverta {

namespace {

constexpr guint kPaintWaitMs = 1000;

void CollectWindows(GdkWindow* window, std::vector<GdkWindow*>& seen) {
  seen.push_back(window);
  for (GList* child = gdk_window_peek_children(window); child != nullptr; child = child->next) {
    CollectWindows(GDK_WINDOW(child->data), seen);
  }
}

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

GObjectRef<GdkCursor> WaitCursor(GdkDisplay* display) {
  GObjectRef<GdkCursor> watch(gdk_cursor_new_from_name(display, "wait"));
  if (watch == nullptr) watch.reset(gdk_cursor_new_for_display(display, GDK_WATCH));
  return watch;
}

}  // namespace

void PaintNow(const std::vector<GtkWidget*>& windows) {
  struct Watch {
    GObjectRef<GdkFrameClock> clock;
    gulong handler;
    bool painted;
  };
  std::vector<Watch> watches;
  watches.reserve(windows.size());
  for (GtkWidget* window : windows) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (clock == nullptr) continue;
    watches.push_back({NewRef(clock), 0, false});
    gtk_widget_queue_draw(window);
  }
  auto on_painted = +[](GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; };
  for (Watch& watch : watches) {
    watch.handler = g_signal_connect(watch.clock.get(), "after-paint", G_CALLBACK(on_painted), &watch.painted);
    gdk_frame_clock_request_phase(watch.clock.get(), GDK_FRAME_CLOCK_PHASE_PAINT);
  }
  IterateUntil([&] { return std::all_of(watches.begin(), watches.end(), [](const Watch& w) { return w.painted; }); },
               kPaintWaitMs);
  for (const Watch& watch : watches) g_signal_handler_disconnect(watch.clock.get(), watch.handler);
}

void WarmUpTextFieldOnce() {
  static bool warmed = false;
  if (!warmed) g_idle_add_full(G_PRIORITY_LOW, WarmUpTextField, nullptr, nullptr);
  warmed = true;
}

// Child windows (an entry's text area, the page) have cursors of their own
// that would show through; each gets the watch and its own back later.
void BusyCursor::Show(GdkDisplay* display, const std::vector<GdkWindow*>& toplevels) {
  const GObjectRef<GdkCursor> watch = WaitCursor(display);
  std::vector<GdkWindow*> windows;
  for (GdkWindow* top : toplevels) CollectWindows(top, windows);
  for (GdkWindow* window : windows) {
    GdkCursor* own = gdk_window_get_cursor(window);
    saved_.push_back({NewRef(window), own != nullptr ? NewRef(own) : nullptr});
    gdk_window_set_cursor(window, watch.get());
  }
}

void BusyCursor::Restore() {
  for (Saved& saved : saved_) {
    if (!gdk_window_is_destroyed(saved.window.get())) gdk_window_set_cursor(saved.window.get(), saved.cursor.get());
  }
  saved_.clear();
}

void BusyCursor::Forget(GdkWindow* toplevel) {
  std::erase_if(saved_, [&](const Saved& saved) { return gdk_window_get_toplevel(saved.window.get()) == toplevel; });
}

void GtkToolkit::Flush() {
  ReplayDeferred();
  std::vector<GtkWidget*> mapped;
  for (auto& [number, entry] : windows_) {
    if (gtk_widget_get_mapped(entry->window)) mapped.push_back(entry->window);
  }
  PaintNow(mapped);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

void GtkToolkit::PauseImpl(int milliseconds) {
  // No paint of its own: a caller that wants the screen settled first says
  // so with Flush, and a second wait for the next frame would only delay the
  // pause's end. Whatever changes meanwhile is painted as the wait goes on.
  ReplayDeferred();
  WarmUpTextFieldOnce();
  pausing_ = true;
  IterateUntil([] { return false; }, static_cast<guint>(milliseconds));
  pausing_ = false;
}

void GtkToolkit::ReplayDeferred() {
  std::vector<Owned<GdkEvent, gdk_event_free>> events;
  events.swap(deferred_);
  for (const auto& event : events) HandleGdkEvent(event.get());
}

void GtkToolkit::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  if (!busy) {
    busy_cursor_.Restore();
  } else {
    std::vector<GdkWindow*> toplevels;
    for (auto& [number, entry] : windows_) {
      if (GdkWindow* top = gtk_widget_get_window(entry->window)) toplevels.push_back(top);
    }
    busy_cursor_.Show(display, toplevels);
  }
  gdk_display_flush(display);
}

}  // namespace kloverta
