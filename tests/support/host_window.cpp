#include "tests/support/host_window.h"

namespace kloverta::testing {

HostWindow::HostWindow(ScriptedToolkit& toolkit) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  fixed_ = gtk_fixed_new();
  host_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(host_, kHostRect.width, kHostRect.height);
  gtk_fixed_put(GTK_FIXED(fixed_), host_, kHostRect.x, kHostRect.y);
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  gtk_widget_show_all(window_);
  toolkit.CreateControl(kHostControl, ControlKind::BrowserHost, kHostRect, "");
  // The callback keeps this, so the HostWindow has to be alive whenever the toolkit runs it.
  toolkit.GiveNativeHandle(kHostControl, host_, [this](Rect rect) {
    gtk_fixed_move(GTK_FIXED(fixed_), host_, rect.x, rect.y);
    gtk_widget_set_size_request(host_, rect.width, rect.height);
  });
}

// Destroying the toplevel destroys fixed_ and host_ inside it.
HostWindow::~HostWindow() { gtk_widget_destroy(window_); }

WebKitWebView* HostedView::Engine() const {
  GList* children = gtk_container_get_children(GTK_CONTAINER(host_.host()));
  WebKitWebView* view = children && WEBKIT_IS_WEB_VIEW(children->data) ? WEBKIT_WEB_VIEW(children->data) : nullptr;
  g_list_free(children);
  return view;
}

std::vector<std::string> Moves(const ScriptedToolkit& toolkit) {
  std::vector<std::string> moves;
  for (const std::string& line : toolkit.transcript()) {
    if (line.starts_with("MoveControl ")) moves.push_back(line);
  }
  return moves;
}

}  // namespace kloverta::testing
