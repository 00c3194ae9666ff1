/*
 * Defines a GtkFixed subclass that replaces GTK's size negotiation. Measuring answers from the
 * stored natural size without asking the children; allocation then gives each visible child the
 * box made of its "x" and "y" child properties and its size request. Changing the stored size
 * takes effect through a queued resize.
 */
#include "toolkit/gtk/fixed_layout.h"

#include <algorithm>

namespace kloverta {
namespace {

// The parent must be the first member, since GObject uses one pointer for both types.
struct KlvFixedLayout {
  GtkFixed parent;
  int natural_width;
  int natural_height;
  gboolean rigid;
};

struct KlvFixedLayoutClass {
  GtkFixedClass parent_class;
};

// Declares the class_init and init functions below by these exact name prefixes, and defines
// klv_fixed_layout_get_type.
G_DEFINE_TYPE(KlvFixedLayout, klv_fixed_layout, GTK_TYPE_FIXED)

KlvFixedLayout* AsLayout(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, klv_fixed_layout_get_type(), KlvFixedLayout);
}

// A natural width of 400 gives a minimum of 400 when rigid and 1 otherwise, however wide the
// children are.
void PreferredWidth(GtkWidget* widget, int* minimum, int* natural) {
  KlvFixedLayout* layout = AsLayout(widget);
  *natural = layout->natural_width;
  *minimum = layout->rigid ? layout->natural_width : 1;
}

void PreferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  KlvFixedLayout* layout = AsLayout(widget);
  *natural = layout->natural_height;
  *minimum = layout->rigid ? layout->natural_height : 1;
}

void AllocateChild(GtkWidget* child, gpointer data) {
  if (!gtk_widget_get_visible(child)) return;
  GtkWidget* layout = gtk_widget_get_parent(child);
  const GtkAllocation* area = static_cast<const GtkAllocation*>(data);
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(layout), child, "x", &x, "y", &y, nullptr);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  // GTK insists that every child be measured before it is allocated.
  GtkRequisition ignored;
  gtk_widget_get_preferred_size(child, &ignored, nullptr);
  // An unset size request reads as -1 and becomes 0 here, so a child without one gets an empty
  // box.
  GtkAllocation box = {area->x + x, area->y + y, std::max(width, 0), std::max(height, 0)};
  gtk_widget_size_allocate(child, &box);
}

// Does not call GtkFixed's own version, which would let a child's minimum size win; so the
// allocation and the window must be set here.
void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_has_window(widget) && gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                           allocation->height);
  }
  GtkAllocation area = *allocation;
  // Children are placed relative to the GdkWindow they are in. For a layout at (5, 30), a child at
  // (10, 20) goes to (10, 20) if the layout has its own window, else to (15, 50).
  if (gtk_widget_get_has_window(widget)) area.x = area.y = 0;
  gtk_container_forall(GTK_CONTAINER(widget), AllocateChild, &area);
}

void klv_fixed_layout_class_init(KlvFixedLayoutClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = PreferredWidth;
  widget_class->get_preferred_height = PreferredHeight;
  widget_class->size_allocate = SizeAllocate;
}

void klv_fixed_layout_init(KlvFixedLayout* layout) {
  layout->natural_width = 0;
  layout->natural_height = 0;
  layout->rigid = FALSE;
}

}  // namespace

GtkWidget* NewFixedLayout(int natural_width, int natural_height, bool rigid) {
  auto* layout = AsLayout(GTK_WIDGET(g_object_new(klv_fixed_layout_get_type(), nullptr)));
  // At least 1, so that the natural size never falls below the one-pixel minimum.
  layout->natural_width = std::max(natural_width, 1);
  layout->natural_height = std::max(natural_height, 1);
  layout->rigid = rigid;
  return GTK_WIDGET(layout);
}

// Leaves `rigid` as it was, so a rigid layout's minimum moves along with the new size.
void SetFixedLayoutSize(GtkWidget* widget, int natural_width, int natural_height) {
  KlvFixedLayout* layout = AsLayout(widget);
  layout->natural_width = std::max(natural_width, 1);
  layout->natural_height = std::max(natural_height, 1);
  gtk_widget_queue_resize(widget);
}

}  // namespace kloverta
