// The browser view of the program: the WebKit engine, loaded from its module
// (engine_module.h) during the pause behind the picture. The program itself
// links no WebKit, so it reaches its first paint without waiting for WebKit's
// libraries. A module that cannot be loaded leaves a view that cannot be
// created: an empty area that fetches nothing.
#include <dlfcn.h>
#include <glib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "browser/browser_view.h"
#include "browser/webkit/engine_module.h"

namespace kloverta {

namespace {

using webkit_detail::EngineModule;

// Loading the module and setting the engine up take a few tenths of a second.
// They wait this long, so that they run inside the wait that follows the
// call rather than before that wait has begun: the wait's own last paint
// comes first.
constexpr guint kLoadDelayMs = 50;

bool g_load_tried = false;
guint g_load_source = 0;
// Never unloaded: the views and the engine's own threads run its code.
const EngineModule* g_engine = nullptr;

// Found from the program's own file, the same way in the build tree and
// installed.
std::filesystem::path ModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  return (program.parent_path() / KLOVERTA_ENGINE_FROM_PROGRAM).lexically_normal();
}

const EngineModule* OpenModule() {
  const std::filesystem::path path = ModulePath();
  if (path.empty()) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto entry = reinterpret_cast<webkit_detail::EngineModuleEntry>(dlsym(handle, webkit_detail::kEngineModuleEntryName));
  const EngineModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != webkit_detail::kEngineModuleVersion) return nullptr;
  return module;
}

const EngineModule* Engine() {
  if (g_load_source != 0) {
    g_source_remove(g_load_source);
    g_load_source = 0;
  }
  if (!g_load_tried) {
    g_load_tried = true;
    g_engine = OpenModule();
  }
  return g_engine;
}

gboolean OnLoadTime(gpointer) {
  g_load_source = 0;
  if (const EngineModule* engine = Engine()) engine->prepare_now();
  return G_SOURCE_REMOVE;
}

class LoadedBrowserEngine final : public BrowserEngine {
 public:
  explicit LoadedBrowserEngine(Toolkit& toolkit) : toolkit_(toolkit) {}

  void Prepare() override {
    if (g_load_tried || g_load_source != 0) return;
    g_load_source = g_timeout_add_full(G_PRIORITY_LOW, kLoadDelayMs, OnLoadTime, nullptr, nullptr);
  }

  std::unique_ptr<BrowserView> CreateView(int control, std::string_view address) override {
    const EngineModule* engine = Engine();
    if (engine == nullptr) return std::make_unique<NullBrowserView>();
    return engine->create_view(toolkit_, control, address);
  }

 private:
  Toolkit& toolkit_;
};

}  // namespace

std::unique_ptr<BrowserEngine> OpenBrowserEngine(Toolkit& toolkit) {
  return std::make_unique<LoadedBrowserEngine>(toolkit);
}

}  // namespace kloverta
