// The client area of a window: children sit at exact positions with exact
// sizes, whatever minimum their theme asks for, and the area itself does not
// hold the window open wider than the user wants it.
#pragma once

#include <gtk/gtk.h>

namespace kloverta {

// A GtkFixed whose children are allocated exactly their position and size
// request, and whose own request is `natural` wide and high. When `rigid`,
// that is also its minimum (a window that cannot be resized); otherwise the
// minimum is one pixel.
GtkWidget* NewFixedLayout(int natural_width, int natural_height, bool rigid);
void SetFixedLayoutSize(GtkWidget* layout, int natural_width, int natural_height);

// Whether assistive technology finds `child` of a layout among its children:
// a control kept out of sight (the splash once the program has started) is
// not announced.
void SetInAccessibleTree(GtkWidget* child, bool in_tree);

}  // namespace kloverta
