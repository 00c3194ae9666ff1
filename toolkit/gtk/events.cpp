#include "toolkit/gtk/events.h"

#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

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

bool IsRightButton(const GdkEvent* event, GdkEventType type) {
  return event->type == type && event->button.button == 3;
}

bool ClosesPopup(const GdkEvent* event) {
  return event->type == GDK_UNMAP && event->any.window != nullptr &&
         gdk_window_get_window_type(event->any.window) == GDK_WINDOW_TEMP;
}

void EventQueue::Post(Event event) {
  pending_.push_back(event);
  g_main_context_wakeup(nullptr);
}

Event EventQueue::Wait() {
  while (pending_.empty()) gtk_main_iteration_do(TRUE);
  Event event = pending_.front();
  pending_.pop_front();
  return event;
}

void GtkToolkit::Queue(Event event) { events_.Push(event); }

void GtkToolkit::PostEvent(Event event) { events_.Post(event); }

Event GtkToolkit::WaitEvent() {
  ReplayDeferred();
  return events_.Wait();
}

void GtkToolkit::OnGdkEvent(GdkEvent* event, gpointer self) {
  auto* toolkit = static_cast<GtkToolkit*>(self);
  if ((toolkit->pausing_ || toolkit->busy_ || !toolkit->deferred_.empty()) && IsInput(event->type)) {
    // Input waits, as it does in a message queue, until the program next
    // asks for events; later input queues up behind it. A busy command may
    // run the main loop while it waits for the engine's answers: the input
    // that comes meanwhile waits too.
    toolkit->deferred_.emplace_back(gdk_event_copy(event));
    return;
  }
  toolkit->HandleGdkEvent(event);
}

void GtkToolkit::HandleGdkEvent(GdkEvent* event) {
  const bool release = IsRightButton(event, GDK_BUTTON_RELEASE);
  if (IsRightButton(event, GDK_BUTTON_PRESS)) StartRightClick(event);
  // Taken before the event is handled: handling it may close the window.
  const int release_window = release ? OwnWindowOf(event->button.window) : -1;
  gtk_main_do_event(event);
  if (release) EndRightClick(release_window);
  if (ClosesPopup(event)) {
    // The page does not always repaint what a closing menu or tooltip
    // uncovers (seen when another window took the focus meanwhile).
    for (auto& [number, entry] : windows_) gtk_widget_queue_draw(entry->window);
  }
}

}  // namespace kloverta
