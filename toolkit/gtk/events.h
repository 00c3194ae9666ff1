// Where GDK's events meet the program's: which of them are input that can
// wait its turn, which are the right button, and the one queue of program
// events that every window's signals feed. Apart from the windows and
// controls that give rise to events, so that the order the program sees
// them in is decided in one place.
#pragma once

#include <gtk/gtk.h>

#include <deque>

#include "toolkit/toolkit.h"

namespace kloverta {

// Pointer, key and touch input: what a pause or a busy command holds back,
// as a message queue would, until the program next asks for events.
bool IsInput(GdkEventType type);

// `event` is of `type` (a press or a release) and from the right button.
bool IsRightButton(const GdkEvent* event, GdkEventType type);

// A menu or tooltip going away, which can leave what it covered unpainted.
bool ClosesPopup(const GdkEvent* event);

// The program's events, oldest first, from every window.
class EventQueue {
 public:
  // From a signal handler, inside the main loop.
  void Push(Event event) { pending_.push_back(event); }
  // From anywhere: the main loop wakes up for it.
  void Post(Event event);
  // The oldest event, once there is one; the main loop runs meanwhile.
  Event Wait();

 private:
  std::deque<Event> pending_;
};

}  // namespace kloverta
