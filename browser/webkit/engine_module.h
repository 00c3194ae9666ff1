// The WebKit engine as the program carries it: a module of its own, loaded
// only once the window shows its picture, so that the program's start does
// not wait for WebKit's libraries to be mapped. This is what the module hands
// over through its one entry point; the program reaches it only through
// browser_view.h (engine_loader.cpp). The views it makes fetch their pages
// themselves.
//
// The quit request (toolkit/quit_request.h) crosses by name, not through
// this table: the module is linked to take the program's flag
// (program_exports.list exports it from the program, engine_module.map
// leaves the module's own copy open to be bound to it), so the page download
// in the module reads the very flag the program's signal handler sets.
#pragma once

#include <memory>

#include "browser/browser_view.h"

namespace kloverta::webkit_detail {

// Raised whenever EngineModule changes, so that a module of another build is
// refused rather than called wrongly.
inline constexpr int kEngineModuleVersion = 4;

struct EngineModule {
  int version;
  // The engine for the windows of `toolkit`, which outlives it; its Prepare
  // sets up at once, the program having already waited for its last paint.
  std::unique_ptr<BrowserEngine> (*open_engine)(Toolkit& toolkit);
};

using EngineModuleEntry = const EngineModule* (*)();
inline constexpr const char* kEngineModuleEntryName = "kloverta_webkit_engine_module";

}  // namespace kloverta::webkit_detail
