// What the program links of the WebKit backend in place of the engine: the
// engine is a module of its own (engine_module.h), loaded during the pause
// behind the picture, so that the program's start does not wait for WebKit's
// libraries. This file is all of the backend that goes into the program;
// everything else goes into the module, so the loader has nothing to share
// with it but the module's table.
#pragma once

#include <memory>

#include "browser/browser_view.h"

namespace kloverta {

// browser_view.h's OpenBrowserEngine on Linux. The engine it gives loads the
// module on first need: at the start-up Prepare puts off, or the first view.
// A module that cannot be loaded is named on the error output, with the
// loader's reason, and leaves views that show why and fetch nothing.
std::unique_ptr<BrowserEngine> OpenBrowserEngine(Toolkit& toolkit);

}  // namespace kloverta
