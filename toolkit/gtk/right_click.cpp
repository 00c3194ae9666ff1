#include "toolkit/gtk/right_click.h"

#include <utility>

#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

namespace {

// A text field's menu comes once the clipboard has said what it holds; one
// whose owner does not answer by then lets the right click be reported.
constexpr guint kEntryMenuWaitMs = 3000;

}  // namespace

// The click that opened a menu keeps its place when a press on or beside
// that menu is taken by it.
std::optional<int> RightClicks::Press(int window) {
  press_taken_ = window < 0;
  if (press_taken_) return std::nullopt;
  // A click still held by a menu that never came gives way to the new one.
  std::optional<int> earlier = serial_ != 0 ? Deliver() : std::nullopt;
  serial_ = ++last_serial_;
  window_ = window;
  held_ = false;
  released_ = false;
  return earlier;
}

std::optional<int> RightClicks::Release(int window) {
  if (std::exchange(press_taken_, false)) return std::nullopt;
  if (serial_ == 0) {
    // No press was seen: a release over the program is still a right click.
    return window >= 0 ? std::optional<int>(window) : std::nullopt;
  }
  if (window >= 0) window_ = window;
  released_ = true;
  return held_ ? std::nullopt : Deliver();
}

int RightClicks::Hold() {
  if (serial_ == 0) return 0;
  held_ = true;
  return serial_;
}

std::optional<int> RightClicks::LetGo(int click) {
  if (click != serial_) return std::nullopt;
  held_ = false;
  return released_ ? Deliver() : std::nullopt;
}

std::optional<int> RightClicks::Deliver() {
  const int window = std::exchange(window_, -1);
  serial_ = 0;
  held_ = false;
  released_ = false;
  return window >= 0 ? std::optional<int>(window) : std::nullopt;
}

// A right-button release reports to the program after the widgets, the page
// included, have handled it, and after the menu that the click opened, if
// any, has closed (HoldRightClick).
void GtkToolkit::StartRightClick(GdkEvent* press) {
  const int own = OwnWindowOf(press->button.window);
  GtkWidget* grab = gtk_grab_get_current();
  const bool taken = own < 0 || (grab != nullptr && WindowOfWidget(grab) != own);
  ReportRightClick(right_clicks_.Press(taken ? -1 : own));
}

void GtkToolkit::EndRightClick(int window) { ReportRightClick(right_clicks_.Release(window)); }

void GtkToolkit::ReportRightClick(std::optional<int> window) {
  if (window) Queue({RightButtonUpEvent, *window});
}

int GtkToolkit::HoldRightClick() { return right_clicks_.Hold(); }

void GtkToolkit::LetRightClickGoImpl(int click) { ReportRightClick(right_clicks_.LetGo(click)); }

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
