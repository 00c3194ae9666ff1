#include <optional>
#include <vector>

#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

namespace {

bool IsTabKey(const GdkEventKey* event) {
  const guint key = event->keyval;
  if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab && key != GDK_KEY_KP_Tab) return false;
  return (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

bool IsSpaceKey(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_space && (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

}  // namespace

// The keys as a window without a dialog manager has them: Tab and Shift+Tab
// move the focus and go no further, not to the focused control and not to
// the page; every other key goes to the focused control alone. GTK's window
// would also move the focus on the arrows and Ctrl+Tab and click on Enter
// and Space; of that only Space on a button stays, as a push button's own.
gboolean GtkToolkit::OnKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (IsTabKey(event)) {
    const bool shift = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
    if (event->type == GDK_KEY_PRESS) {
      entry->toolkit->MoveFocus(*entry, shift ? TabDirection::kBackwards : TabDirection::kForwards);
    }
    return TRUE;
  }
  // A button finishes its click on the release of Space.
  if (event->type != GDK_KEY_PRESS) return FALSE;
  if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
  if (IsSpaceKey(event)) entry->toolkit->ClickFocusedButton(*entry);
  return TRUE;
}

// GTK's own walk of the focus from widget to widget does not run: the page
// hands the focus on that way (on Ctrl+Tab at its last link, say), and so
// would a window shown without a focus. Only Tab and Shift+Tab move it.
gboolean GtkToolkit::OnFocusWalk(GtkWidget*, GtkDirectionType, gpointer) { return TRUE; }

// Through the window's enabled, visible tab stops (NextTabStop), from the
// control that holds the focus, itself or inside it as the page is inside
// its host.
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
                   focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))});
  }
  const std::optional<std::size_t> next = NextTabStop(tab, direction);
  if (!next) return;
  const ControlEntry& stop = *order[*next];
  if (IsEntry(stop.kind)) {
    // Arriving by Tab, the whole text is selected, ready to be typed over.
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(stop.widget));
    gtk_editable_select_region(GTK_EDITABLE(stop.widget), 0, -1);
  } else {
    gtk_widget_grab_focus(stop.widget);
  }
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
