// Waiting inside GTK's main loop for something to happen, within a limit.
#pragma once

#include <gtk/gtk.h>

namespace kloverta {

inline gboolean SetFlag(gpointer flag) {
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

}  // namespace kloverta
