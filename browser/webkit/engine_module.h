// The WebKit engine as the program carries it: a module of its own, loaded
// only once the window shows its picture, so that the program's start does
// not wait for WebKit's libraries to be mapped. This is what the module hands
// over through its one entry point; the program reaches it only through
// browser_view.h (engine_loader.cpp). The views it makes fetch their pages
// themselves.
//
// The quit request (toolkit/quit_request.h) crosses through this table too:
// the program hands open_engine its own QuitRequested, and everything in the
// module that gives up on a quit request (the page download) asks that, never
// a flag of its own. Nothing else of the program's is bound by name.
#pragma once

#include <memory>

#include "browser/browser_view.h"
#include "toolkit/quit_request.h"

namespace kloverta::webkit_detail {

// Raised whenever EngineModule changes, so that a module of another build is
// refused rather than called wrongly.
inline constexpr int kEngineModuleVersion = 5;

struct EngineModule {
  int version;
  // The engine for the windows of `toolkit`, which outlives it; its Prepare
  // sets up at once, the program having already waited for its last paint.
  // `quit_requested` is the program's: what the engine asks whether the
  // program has been asked to end.
  std::unique_ptr<BrowserEngine> (*open_engine)(Toolkit& toolkit, QuitCheck quit_requested);
};

using EngineModuleEntry = const EngineModule* (*)();
inline constexpr const char* kEngineModuleEntryName = "kloverta_webkit_engine_module";

}  // namespace kloverta::webkit_detail
