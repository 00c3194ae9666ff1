// Input for the GTK tests, and the point at which it has all been handled:
// decided by a round trip to the X server and an empty queue, not by a clock.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_until.h"

namespace kloverta {

// Everything the X server had sent by now (the events xdotool's input made
// too, once xdotool has ended), and what handling it started at once, has
// been handled. A turn of the loop may start the next one; the count only
// ends a loop that never empties.
inline void Settle() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr) gdk_display_sync(display);
  for (int turn = 0; turn < 10000 && (gdk_events_pending() || g_main_context_pending(nullptr)); ++turn) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

// Key events enter through GDK's own queue, as the X server's do.
inline void SendKey(GtkWidget* window, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    if (count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gdk_event_put(event);
    gdk_event_free(event);
  }
  g_free(keys);
  Settle();
}

// The point `x`, `y` inside `widget`, on the screen.
inline void ScreenPoint(GtkWidget* widget, int x, int y, int* screen_x, int* screen_y) {
  int root_x = 0;
  int root_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &root_x, &root_y);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  *screen_x = root_x + box.x + x;
  *screen_y = root_y + box.y + y;
}

// A click of the real pointer (XTEST), at `x`, `y` inside `widget`; done when
// xdotool has ended, which is when the server has made the events.
inline bool ClickAt(GtkWidget* widget, int x, int y, int button) {
  int screen_x = 0;
  int screen_y = 0;
  ScreenPoint(widget, x, y, &screen_x, &screen_y);
  const std::string command = "xdotool mousemove --sync " + std::to_string(screen_x) + " " + std::to_string(screen_y) +
                              " click " + std::to_string(button);
  return std::system(command.c_str()) == 0;
}

// The window is on top and has the keyboard: a click at its controls reaches them.
inline bool Present(GtkWidget* toplevel) {
  gtk_window_present(GTK_WINDOW(toplevel));
  const bool active = RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(toplevel)) != FALSE; });
  Settle();
  return active;
}

}  // namespace kloverta
