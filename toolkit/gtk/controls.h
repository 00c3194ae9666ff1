// The widget for each kind of control the program knows, and its text.
// Apart from the toolkit's bookkeeping (which control is which, and in
// which window) so that what a kind looks like and how it holds its text
// is read in one place, as a window class is on other systems.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "toolkit/scale.h"
#include "toolkit/toolkit.h"

namespace kloverta {

// A field the user types into, shown or masked.
bool IsTextField(ControlKind kind);

// The kinds whose theme minimums the exact-size style takes away.
bool TakesExactSize(ControlKind kind);

// A new widget of `kind` showing `utf8`, nothing connected to it yet. A
// picture is drawn at `scale` (pictures.h).
GtkWidget* NewControlWidget(ControlKind kind, const std::string& utf8, const LayoutScale& scale);

// What a widget of `kind` shows; kinds without a text ignore it.
void SetControlText(GtkWidget* widget, ControlKind kind, const std::string& utf8);
// nullptr for a kind without a text.
const char* ControlText(GtkWidget* widget, ControlKind kind);

// `widget` at `rect`, in pixels, in an exact-position `layout`
// (fixed_layout.h), or moved there if it is in one already.
void PutInLayout(GtkWidget* layout, GtkWidget* widget, Rect rect);
void MoveInLayout(GtkWidget* widget, Rect rect);

}  // namespace kloverta
