// Runs GTK's main loop until a condition holds, for tests of what GTK and
// WebKit do asynchronously.
#pragma once

#include <glib.h>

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

}  // namespace kloverta
