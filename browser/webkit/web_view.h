// Reaching the engine's view behind a BrowserView made here.
#pragma once

#include <webkit2/webkit2.h>

#include "browser/browser_view.h"

namespace kloverta::webkit_detail {

// The WebKit view behind `view`; nullptr for a view that could not be
// created (or one made elsewhere).
WebKitWebView* WebViewOf(BrowserView& view);

}  // namespace kloverta::webkit_detail
