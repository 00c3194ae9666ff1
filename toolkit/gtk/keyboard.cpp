#include "toolkit/gtk/keyboard.h"

#include <vector>

#include "toolkit/gtk/controls.h"
#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

namespace {

constexpr guint kCommandModifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

}  // namespace

std::optional<TabDirection> TabKeyDirection(const GdkEventKey* event) {
  const guint key = event->keyval;
  if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab && key != GDK_KEY_KP_Tab) return std::nullopt;
  if ((event->state & kCommandModifiers) != 0) return std::nullopt;
  const bool shift = key == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
  return shift ? TabDirection::kBackwards : TabDirection::kForwards;
}

bool IsPlainSpace(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_space && (event->state & kCommandModifiers) == 0;
}

bool HoldsFocus(GtkWidget* control, GtkWidget* focus) {
  return focus != nullptr && (focus == control || gtk_widget_is_ancestor(focus, control));
}

void FocusTabStop(GtkWidget* widget, bool text_field) {
  if (!text_field) {
    gtk_widget_grab_focus(widget);
    return;
  }
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
  gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
}

// GTK's window would also move the focus on the arrows and Ctrl+Tab and
// click on Enter and Space; of that only Space on a button stays, as a push
// button's own.
gboolean GtkToolkit::OnKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (const std::optional<TabDirection> direction = TabKeyDirection(event)) {
    if (event->type == GDK_KEY_PRESS) entry->toolkit->MoveFocus(*entry, *direction);
    return TRUE;
  }
  // A button finishes its click on the release of Space.
  if (event->type != GDK_KEY_PRESS) return FALSE;
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
  if (IsPlainSpace(event)) entry->toolkit->ClickFocusedButton(*entry);
  return TRUE;
}

// GTK's own walk of the focus from widget to widget does not run: the page
// hands the focus on that way (on Ctrl+Tab at its last link, say), and so
// would a window shown without a focus. Only Tab and Shift+Tab move it.
gboolean GtkToolkit::OnFocusWalk(GtkWidget*, GtkDirectionType, gpointer) { return TRUE; }

// Through the window's enabled, visible tab stops (NextTabStop), from the
// control that holds the focus.
void GtkToolkit::MoveFocus(WindowEntry& entry, TabDirection direction) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry.window));
  std::vector<const ControlEntry*> order;
  std::vector<TabControl> tab;
  for (int control : entry.controls) {
    const ControlEntry* found = FindControl(control);
    if (found == nullptr) continue;
    GtkWidget* widget = found->widget;
    order.push_back(found);
    tab.push_back({IsTabStop(found->kind) && gtk_widget_is_sensitive(widget) && gtk_widget_is_visible(widget),
                   HoldsFocus(widget, focus)});
  }
  const std::optional<std::size_t> next = NextTabStop(tab, direction);
  if (!next) return;
  const ControlEntry& stop = *order[*next];
  FocusTabStop(stop.widget, IsTextField(stop.kind));
}

void GtkToolkit::ClickFocusedButton(WindowEntry& entry) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(entry.window));
  for (int number : entry.controls) {
    const ControlEntry* control = FindControl(number);
    if (control != nullptr && control->widget == focus && control->kind == ControlKind::PushButton) {
      gtk_widget_activate(focus);
      return;
    }
  }
}

}  // namespace kloverta
