#include "toolkit/gtk/controls.h"

#include <algorithm>
#include <string>

#include "codepage/cp1251.h"
#include "toolkit/gtk/fixed_layout.h"
#include "toolkit/gtk/gtk_toolkit.h"
#include "toolkit/gtk/pictures.h"

namespace kloverta {

namespace {

GtkWidget* NewTextField(bool shown, const std::string& utf8) {
  GtkWidget* widget = gtk_entry_new();
  gtk_entry_set_has_frame(GTK_ENTRY(widget), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(widget), 0);
  gtk_entry_set_visibility(GTK_ENTRY(widget), shown);
  gtk_entry_set_text(GTK_ENTRY(widget), utf8.c_str());
  return widget;
}

GtkWidget* NewLabel(const std::string& utf8) {
  GtkWidget* widget = gtk_label_new(utf8.c_str());
  gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
  // A text longer than the label goes on to the next line, as in a static
  // control.
  gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
  return widget;
}

void SetSizeRequest(GtkWidget* widget, Rect rect) {
  gtk_widget_set_size_request(widget, std::max(rect.width, 0), std::max(rect.height, 0));
}

}  // namespace

bool IsTextField(ControlKind kind) { return kind == ControlKind::TextField || kind == ControlKind::MaskedTextField; }

bool TakesExactSize(ControlKind kind) {
  return IsTextField(kind) || kind == ControlKind::PushButton || kind == ControlKind::Label;
}

GtkWidget* NewControlWidget(ControlKind kind, const std::string& utf8, const LayoutScale& scale) {
  switch (kind) {
    case ControlKind::TextField:
    case ControlKind::MaskedTextField: return NewTextField(kind == ControlKind::TextField, utf8);
    case ControlKind::PushButton: return gtk_button_new_with_label(utf8.c_str());
    case ControlKind::Label: return NewLabel(utf8);
    case ControlKind::Picture: return NewPictureArea(scale);
    case ControlKind::BrowserHost: return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  }
  return nullptr;
}

void SetControlText(GtkWidget* widget, ControlKind kind, const std::string& utf8) {
  if (IsTextField(kind)) {
    gtk_entry_set_text(GTK_ENTRY(widget), utf8.c_str());
  } else if (kind == ControlKind::PushButton) {
    gtk_button_set_label(GTK_BUTTON(widget), utf8.c_str());
  } else if (kind == ControlKind::Label) {
    gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
  }
}

const char* ControlText(GtkWidget* widget, ControlKind kind) {
  if (IsTextField(kind)) return gtk_entry_get_text(GTK_ENTRY(widget));
  if (kind == ControlKind::PushButton) return gtk_button_get_label(GTK_BUTTON(widget));
  if (kind == ControlKind::Label) return gtk_label_get_text(GTK_LABEL(widget));
  return nullptr;
}

void PutInLayout(GtkWidget* layout, GtkWidget* widget, Rect rect) {
  SetSizeRequest(widget, rect);
  gtk_fixed_put(GTK_FIXED(layout), widget, rect.x, rect.y);
  gtk_widget_show(widget);
}

void MoveInLayout(GtkWidget* widget, Rect rect) {
  GtkWidget* layout = gtk_widget_get_parent(widget);
  SetSizeRequest(widget, rect);
  gtk_fixed_move(GTK_FIXED(layout), widget, rect.x, rect.y);
}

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
  if (TakesExactSize(kind)) {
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
  GtkWidget* widget = NewControlWidget(entry.kind, utf8, scale_);
  if (IsTextField(entry.kind)) {
    g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &entry);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), &entry);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), &entry);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnEntryButtonPress), &entry);
    g_signal_connect(widget, "populate-popup", G_CALLBACK(OnPopulatePopup), &entry);
  } else if (entry.kind == ControlKind::PushButton) {
    g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &entry);
  }
  return widget;
}

void GtkToolkit::AddToLayout(ControlEntry& entry, GtkWidget* widget) {
  entry.widget = widget;
  PutInLayout(windows_.at(entry.window)->layout, widget, scale_.ToDevice(entry.rect));
}

void GtkToolkit::DestroyControl(int control) {
  auto found = controls_.find(control);
  if (found == controls_.end()) return;
  ControlEntry* entry = found->second.get();
  // Must come before the widget is destroyed and the record erased: a late focus or change signal
  // would otherwise reach a freed record.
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
  if (entry != nullptr) SetControlText(entry->widget, entry->kind, Cp1251ToUtf8(text));
}

std::string GtkToolkit::GetText(int control) {
  ControlEntry* entry = FindControl(control);
  const char* utf8 = entry == nullptr ? nullptr : ControlText(entry->widget, entry->kind);
  return utf8 == nullptr ? std::string() : Utf8ToCp1251(utf8);
}

void GtkToolkit::MoveControl(int control, Rect logical) {
  ControlEntry* entry = FindControl(control);
  if (entry == nullptr) return;
  entry->rect = logical;
  MoveInLayout(entry->widget, scale_.ToDevice(logical));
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

// The widget stays the toolkit's: the pointer is good only until the control is destroyed or its
// number is used again.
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

// Serves both gaining and losing the focus, and queues the same event as a change of text, so the
// reader of the queue cannot tell them apart by it. FALSE lets GTK's own focus handling go on.
gboolean GtkToolkit::OnFocus(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<ControlEntry*>(data);
  entry->toolkit->Queue({ControlEvent, entry->window, entry->number});
  return FALSE;
}

}  // namespace kloverta
