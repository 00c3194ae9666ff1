/*
 * Builds a GTK window with a box at a fixed position, and applies to that box the moves asked of
 * the host control. Without a host the widget pointers stay null and moves are only recorded.
 */
#include "tests/webkit/fake_toolkit.h"

namespace kloverta::testing {

FakeToolkit::FakeToolkit(bool with_host) {
  if (!with_host) return;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  fixed_ = gtk_fixed_new();
  host_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(host_, rect_.width, rect_.height);
  gtk_fixed_put(GTK_FIXED(fixed_), host_, rect_.x, rect_.y);
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  gtk_widget_show_all(window_);
}

FakeToolkit::~FakeToolkit() {
  // Destroying the toplevel takes its children, the fixed container and the box, with it.
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

void FakeToolkit::MoveControl(int control, Rect rect) {
  moves_.emplace_back(control, rect);
  if (control != kHostControl || host_ == nullptr) return;
  rect_ = rect;
  gtk_fixed_move(GTK_FIXED(fixed_), host_, rect.x, rect.y);
  gtk_widget_set_size_request(host_, rect.width, rect.height);
}

}  // namespace kloverta::testing
