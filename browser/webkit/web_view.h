// The WebKit engine behind BrowserEngine, made in this process: what the
// program's engine module hands over (engine_module.h), and what the tests
// link directly.
#pragma once

#include <memory>

#include "browser/browser_view.h"
#include "toolkit/quit_request.h"

namespace kloverta::webkit_detail {

// Its Prepare sets the engine up at once; whoever calls it chooses when.
// Whatever the engine does that a quit request cuts short (the page
// download) asks `quit_requested`: the program's, handed over through the
// module's table (engine_module.h), or a test's own.
std::unique_ptr<BrowserEngine> OpenWebKitEngine(Toolkit& toolkit, QuitCheck quit_requested);

}  // namespace kloverta::webkit_detail
