#include <algorithm>
#include <string>

#include "codepage/cp1251.h"
#include "toolkit/gtk/fixed_layout.h"
#include "toolkit/gtk/gtk_toolkit.h"

namespace kloverta {

GtkToolkit::ControlEntry* GtkToolkit::FindControl(int control) {
  auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second.get();
}

bool GtkToolkit::CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) {
  auto window = windows_.find(last_opened_);
  if (window == windows_.end()) return false;
  DestroyControl(control);
  auto entry = std::make_unique<ControlEntry>(ControlEntry{this, control, last_opened_, kind, nullptr, rect});
  GtkWidget* widget = NewWidget(*entry, Cp1251ToUtf8(text));
  if (IsEntry(kind) || kind == ControlKind::PushButton || kind == ControlKind::Label) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(exact_size_css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  AddToLayout(*entry, widget);
  window->second->controls.push_back(control);
  controls_[control] = std::move(entry);
  return true;
}

// The widget of a kind, showing `utf8`, with its reports connected; the
// initial text reports nothing.
GtkWidget* GtkToolkit::NewWidget(ControlEntry& entry, const std::string& utf8) {
  GtkWidget* widget = nullptr;
  switch (entry.kind) {
    case ControlKind::TextField:
    case ControlKind::MaskedTextField:
      widget = gtk_entry_new();
      gtk_entry_set_has_frame(GTK_ENTRY(widget), TRUE);
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 0);
      gtk_entry_set_visibility(GTK_ENTRY(widget), entry.kind == ControlKind::TextField);
      gtk_entry_set_text(GTK_ENTRY(widget), utf8.c_str());
      g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &entry);
      g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), &entry);
      g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), &entry);
      g_signal_connect(widget, "button-press-event", G_CALLBACK(OnEntryButtonPress), &entry);
      g_signal_connect(widget, "populate-popup", G_CALLBACK(OnPopulatePopup), &entry);
      break;
    case ControlKind::PushButton:
      widget = gtk_button_new_with_label(utf8.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &entry);
      break;
    case ControlKind::Label:
      widget = gtk_label_new(utf8.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
      gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
      // A text longer than the label goes on to the next line, as in a
      // static control.
      gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
      break;
    case ControlKind::Picture: widget = NewPictureArea(); break;
    case ControlKind::BrowserHost: widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); break;
  }
  return widget;
}

void GtkToolkit::AddToLayout(ControlEntry& entry, GtkWidget* widget) {
  entry.widget = widget;
  WindowEntry& window = *windows_.at(entry.window);
  const Rect rect = scale_.ToDevice(entry.rect);
  gtk_widget_set_size_request(widget, std::max(rect.width, 0), std::max(rect.height, 0));
  gtk_fixed_put(GTK_FIXED(window.layout), widget, rect.x, rect.y);
  gtk_widget_show(widget);
}

void GtkToolkit::DestroyControl(int control) {
  auto found = controls_.find(control);
  if (found == controls_.end()) return;
  ControlEntry* entry = found->second.get();
  g_signal_handlers_disconnect_by_data(entry->widget, entry);
  auto window = windows_.find(entry->window);
  if (window != windows_.end()) {
    std::erase(window->second->controls, control);
    gtk_widget_destroy(entry->widget);
  }
  controls_.erase(found);
}

void GtkToolkit::SetText(int control, std::string_view text) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  const std::string utf8 = Cp1251ToUtf8(text);
  if (IsEntry(entry->kind)) {
    gtk_entry_set_text(GTK_ENTRY(entry->widget), utf8.c_str());
  } else if (entry->kind == ControlKind::PushButton) {
    gtk_button_set_label(GTK_BUTTON(entry->widget), utf8.c_str());
  } else if (entry->kind == ControlKind::Label) {
    gtk_label_set_text(GTK_LABEL(entry->widget), utf8.c_str());
  }
}

std::string GtkToolkit::GetText(int control) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return {};
  const char* utf8 = nullptr;
  if (IsEntry(entry->kind)) {
    utf8 = gtk_entry_get_text(GTK_ENTRY(entry->widget));
  } else if (entry->kind == ControlKind::PushButton) {
    utf8 = gtk_button_get_label(GTK_BUTTON(entry->widget));
  } else if (entry->kind == ControlKind::Label) {
    utf8 = gtk_label_get_text(GTK_LABEL(entry->widget));
  }
  return utf8 == nullptr ? std::string() : Utf8ToCp1251(utf8);
}

void GtkToolkit::MoveControl(int control, Rect logical) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  entry->rect = logical;
  const Rect rect = scale_.ToDevice(logical);
  GtkWidget* layout = gtk_widget_get_parent(entry->widget);
  gtk_widget_set_size_request(entry->widget, std::max(rect.width, 0), std::max(rect.height, 0));
  gtk_fixed_move(GTK_FIXED(layout), entry->widget, rect.x, rect.y);
  // Moved wholly past its window's left or top edge, where no size of the
  // window shows it, a control is out of sight for everyone.
  SetInAccessibleTree(entry->widget, logical.x + logical.width > 0 && logical.y + logical.height > 0);
}

Rect GtkToolkit::ControlRect(int control) {
  ControlEntry* entry = FindControl(control);
  return entry == nullptr ? Rect{} : entry->rect;
}

void GtkToolkit::SetAccessibleName(int control, std::string_view name) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  const std::string utf8 = Cp1251ToUtf8(name);
  if (AtkObject* accessible = gtk_widget_get_accessible(entry->widget)) atk_object_set_name(accessible, utf8.c_str());
}

void GtkToolkit::SetTooltipImpl(int control, std::string_view text) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  gtk_widget_set_tooltip_text(entry->widget, Cp1251ToUtf8(text).c_str());
}

void* GtkToolkit::NativeHandle(int control) {
  ControlEntry* entry = FindControl(control);
  return entry == nullptr ? nullptr : entry->widget;
}

void GtkToolkit::OnClicked(GtkButton*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
}

void GtkToolkit::OnChanged(GtkEditable*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
}

gboolean GtkToolkit::OnFocus(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
  return FALSE;
}

}  // namespace kloverta
