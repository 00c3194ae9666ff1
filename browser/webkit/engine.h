// What the views of one engine share: its WebKit context (where the engine
// keeps its data, cookies and cache; which proxy it uses; its own scheme),
// the page that holds the web process started ahead, the memory guard, the
// page windows and the script dialogs, and the downloads. The engine
// (web_view.cpp) holds one for its life, and everything in it ends with it:
// no state of the engine's is the process's. WebKit's signals are handed
// the part of it they are for as their data.
#pragma once

#include <webkit2/webkit2.h>

#include "browser/webkit/downloads.h"
#include "browser/webkit/memory_guard.h"
#include "browser/webkit/owned.h"
#include "browser/webkit/popup_window.h"
#include "browser/webkit/proxy.h"
#include "browser/webkit/script_dialog.h"
#include "toolkit/quit_request.h"

namespace kloverta::webkit_detail {

class EngineContext {
 public:
  // `quit_requested` is the program's (engine_module.h). The proxy
  // variables are read now, once, for the views and the fetch alike.
  explicit EngineContext(QuitCheck quit_requested);
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // The context, made on first use; nullptr when the engine cannot be
  // started.
  WebKitWebContext* WebContext();

  // Starts the engine's network process (by opening the cookie store) and a
  // web process, the latter with a page of its own that is never shown and
  // loads only an empty document. Nothing goes to the network; later calls
  // do nothing.
  void StartProcesses();

  // A new view of the context, not yet placed anywhere: in the web process
  // started ahead when there is one. nullptr when the engine cannot be
  // started.
  GtkWidget* NewView();

  // Applies the program's settings to a view and handles what it asks of its
  // host: files to save, new windows of its own, its script dialogs and
  // sign-ins; refuses the program's own pages to it (own_pages.h) and
  // recovers it when its page process dies (process_loss.h).
  void ConfigureView(WebKitWebView* view);

  Downloads& downloads() { return downloads_; }
  const ProxySettings& proxy() const { return proxy_; }
  QuitCheck quit_requested() const { return quit_requested_; }

 private:
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  const QuitCheck quit_requested_;
  const ProxySettings proxy_;
  const CurlLibrary curl_;
  MemoryGuard guard_;
  ScriptDialogs dialogs_;
  GObjectRef<WebKitWebContext> context_;
  bool context_tried_ = false;
  // Ended before the context goes.
  Downloads downloads_;
  // The page that holds the web process started ahead, never shown.
  GObjectRef<WebKitWebView> warm_page_;
  // Closed first, before anything their views use.
  PageWindows windows_;
};

// The memory guard of the engine behind `view` (one of its views, or one
// opened from them), whose limit a test lowers; nullptr for a view of no
// engine.
MemoryGuard* MemoryGuardOf(WebKitWebView* view);

}  // namespace kloverta::webkit_detail
