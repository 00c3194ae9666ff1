// Runs GTK's main loop until a condition holds, for tests of what GTK and
// WebKit do asynchronously; and what such tests look for.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

namespace kloverta {

// Whether `done` came to hold within `milliseconds`. The limit only bounds a
// failing test; it is not a measure of speed.
template <typename Done>
bool RunUntil(Done done, int milliseconds = 20000) {
  const gint64 deadline = g_get_monotonic_time() + gint64{milliseconds} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Whether a popup menu (a field's or the page's) is on screen.
inline bool AnyMenuShown() {
  GList* toplevels = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) shown = true;
  }
  g_list_free(toplevels);
  return shown;
}

}  // namespace kloverta
