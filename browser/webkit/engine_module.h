// The WebKit engine as the program carries it: a module of its own, loaded
// only once the window shows its picture, so that the program's start does
// not wait for WebKit's libraries to be mapped. This is what the module hands
// over through its one entry point; the program reaches it only through
// browser_view.h (engine_loader.cpp). The views it makes fetch their pages
// themselves.
#pragma once

#include <memory>
#include <string_view>

#include "browser/browser_view.h"

namespace kloverta::webkit_detail {

// Raised whenever EngineModule changes, so that a module of another build is
// refused rather than called wrongly.
inline constexpr int kEngineModuleVersion = 2;

struct EngineModule {
  int version;
  // Sets the engine up at once (see BrowserEngine::Prepare); the program has
  // already waited for its last paint.
  void (*prepare_now)();
  // BrowserEngine::CreateView for the windows of `toolkit`.
  std::unique_ptr<BrowserView> (*create_view)(Toolkit& toolkit, int control, std::string_view address);
};

using EngineModuleEntry = const EngineModule* (*)();
inline constexpr const char* kEngineModuleEntryName = "kloverta_webkit_engine_module";

}  // namespace kloverta::webkit_detail
