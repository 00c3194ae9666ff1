#include <utility>

#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

namespace {

// A text field's menu comes once the clipboard has said what it holds; one
// whose owner does not answer by then lets the right click be reported.
constexpr guint kEntryMenuWaitMs = 3000;

}  // namespace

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

void GtkToolkit::LetRightClickGoImpl(int click) {
  if (click != right_click_.serial) return;
  right_click_.held = false;
  if (right_click_.released) DeliverRightClick();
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

}  // namespace kloverta
