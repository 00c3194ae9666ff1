// The BrowserHost control (number 2) of the scripted toolkit as the GTK
// backend makes it: a GtkBox in a GtkFixed in a window of its own, moved
// whenever the view moves the control.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "browser/webkit/web_view.h"
#include "toolkit/quit_request.h"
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

// A WebKit view in the host window, made as the program makes its own, from
// the address a test starts it at.
class HostedView {
 protected:
  void Create(const std::string& address) { view_ = engine_->CreateView(0, kHostControl, address); }

  // The engine's own view in the host; nullptr until there is one.
  WebKitWebView* Engine() const;

  ScriptedToolkit toolkit_;
  HostWindow host_{toolkit_};
  std::unique_ptr<BrowserEngine> engine_ = webkit_detail::OpenWebKitEngine(toolkit_, QuitRequested);
  std::unique_ptr<BrowserView> view_;
};

// The toolkit's MoveControl calls so far, as its transcript writes them.
std::vector<std::string> Moves(const ScriptedToolkit& toolkit);

}  // namespace kloverta::testing
