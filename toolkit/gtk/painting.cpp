#include <algorithm>
#include <vector>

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

}  // namespace

void GtkToolkit::Flush() {
  ReplayDeferred();
  struct Watch {
    GObjectRef<GdkFrameClock> clock;
    gulong handler;
    bool painted;
  };
  std::vector<Watch> watches;
  watches.reserve(windows_.size());
  for (auto& [number, entry] : windows_) {
    if (!gtk_widget_get_mapped(entry->window)) continue;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(entry->window);
    if (clock == nullptr) continue;
    watches.push_back({NewRef(clock), 0, false});
    gtk_widget_queue_draw(entry->window);
  }
  auto on_painted = +[](GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; };
  for (Watch& watch : watches) {
    watch.handler = g_signal_connect(watch.clock.get(), "after-paint", G_CALLBACK(on_painted), &watch.painted);
    gdk_frame_clock_request_phase(watch.clock.get(), GDK_FRAME_CLOCK_PHASE_PAINT);
  }
  IterateUntil([&] { return std::all_of(watches.begin(), watches.end(), [](const Watch& w) { return w.painted; }); },
               kPaintWaitMs);
  for (const Watch& watch : watches) g_signal_handler_disconnect(watch.clock.get(), watch.handler);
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

void GtkToolkit::PauseImpl(int milliseconds) {
  // No paint of its own: a caller that wants the screen settled first says
  // so with Flush, and a second wait for the next frame would only delay the
  // pause's end. Whatever changes meanwhile is painted as the wait goes on.
  ReplayDeferred();
  static bool warmed = false;
  if (!warmed) g_idle_add_full(G_PRIORITY_LOW, WarmUpTextField, nullptr, nullptr);
  warmed = true;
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
    RestoreCursors();
  } else {
    GObjectRef<GdkCursor> watch(gdk_cursor_new_from_name(display, "wait"));
    if (watch == nullptr) watch.reset(gdk_cursor_new_for_display(display, GDK_WATCH));
    std::vector<GdkWindow*> windows;
    for (auto& [number, entry] : windows_) {
      if (GdkWindow* top = gtk_widget_get_window(entry->window)) CollectWindows(top, windows);
    }
    // Child windows (an entry's text area, the page) have cursors of their
    // own that would show through; each gets the watch and its own back later.
    for (GdkWindow* window : windows) {
      GdkCursor* own = gdk_window_get_cursor(window);
      saved_cursors_.push_back({NewRef(window), own != nullptr ? NewRef(own) : nullptr});
      gdk_window_set_cursor(window, watch.get());
    }
  }
  gdk_display_flush(display);
}

void GtkToolkit::RestoreCursors() {
  for (SavedCursor& saved : saved_cursors_) {
    if (!gdk_window_is_destroyed(saved.window.get())) gdk_window_set_cursor(saved.window.get(), saved.cursor.get());
  }
  saved_cursors_.clear();
}

}  // namespace kloverta
