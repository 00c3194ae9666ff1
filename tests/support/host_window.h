// The BrowserHost control (number 2) of the scripted toolkit as the GTK
// backend makes it: a GtkBox in a GtkFixed in a window of its own, moved
// whenever the view moves the control.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta::testing {

inline constexpr int kHostControl = 2;
inline constexpr Rect kHostRect{0, 35, 800, 565};

class HostWindow {
 public:
  explicit HostWindow(ScriptedToolkit& toolkit);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  GtkWidget* host() const { return host_; }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* host_ = nullptr;
};

// The toolkit's MoveControl calls so far, as its transcript writes them.
std::vector<std::string> Moves(const ScriptedToolkit& toolkit);

}  // namespace kloverta::testing
