// The WebKit view behind BrowserView, reached as functions so that the
// program's engine module can hand them over (engine_module.h).
#pragma once

#include <memory>
#include <string_view>

#include "browser/browser_view.h"

namespace kloverta::webkit_detail {

// What BrowserEngine::Prepare does: the engine is set up shortly after, from
// the event loop's wait.
void PrepareEngineLater();
// Sets up what PrepareEngineLater sets up, now rather than after its delay;
// later calls, and a later PrepareEngineLater, do nothing.
void PrepareEngineNow();
// What BrowserEngine::CreateView does.
std::unique_ptr<BrowserView> CreateView(Toolkit& toolkit, int control, std::string_view address);

}  // namespace kloverta::webkit_detail
