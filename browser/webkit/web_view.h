// The WebKit engine behind BrowserEngine, made in this process: what the
// program's engine module hands over (engine_module.h), and what the tests
// link directly.
#pragma once

#include <memory>

#include "browser/browser_view.h"

namespace kloverta::webkit_detail {

// Its Prepare sets the engine up at once; whoever calls it chooses when.
std::unique_ptr<BrowserEngine> OpenWebKitEngine(Toolkit& toolkit);

}  // namespace kloverta::webkit_detail
