// The browser view of the program: the WebKit engine, loaded from its module
// (engine_module.h) during the pause behind the picture. The program itself
// links no WebKit, so it reaches its first paint without waiting for WebKit's
// libraries. A module that cannot be loaded is named on the error output, with
// the loader's reason, and leaves a view that cannot be created: one that
// shows nothing and fetches nothing. The module is handed the program's own
// quit request (toolkit/quit_request.h) when it makes the engine.
#include "browser/webkit/engine_loader.h"

#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "browser/browser_view.h"
#include "browser/webkit/engine_module.h"
#include "codepage/cp1251.h"
#include "toolkit/error_output.h"
#include "toolkit/quit_request.h"

namespace kloverta {

namespace {

using webkit_detail::EngineModule;

constexpr const char* kModuleName = "kloverta-webkit.so";

// Where the module may be, from the program's own file, the same way in the
// build tree and installed: beside the program first (a copy of the two
// kept together), then in the package's library folder. The last is the
// place a failure names when there is no module anywhere.
std::vector<std::filesystem::path> ModulePaths() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  const std::filesystem::path folder = program.parent_path();
  return {folder / kModuleName, (folder / KLOVERTA_ENGINE_FROM_PROGRAM).lexically_normal()};
}

// One line on the error output, for whoever started the program from a
// terminal; the view's place says the same (UTF-8 here).
std::string TellWhyNot(const std::filesystem::path& path, std::string_view reason) {
  const std::string why =
      Cp1251ToUtf8("не удалось загрузить модуль браузера "_w1251) + path.string() + ": " + std::string(reason);
  WriteErrorLine(why);
  return why;
}

const EngineModule* ModuleIn(void* handle, std::string& why) {
  auto entry = reinterpret_cast<webkit_detail::EngineModuleEntry>(dlsym(handle, webkit_detail::kEngineModuleEntryName));
  const EngineModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr) {
    why = Cp1251ToUtf8("в нём нет движка браузера"_w1251);
  } else if (module->version != webkit_detail::kEngineModuleVersion) {
    why = Cp1251ToUtf8("модуль другой версии программы"_w1251);
    module = nullptr;
  }
  return module;
}

// The first place that holds the module is the one loaded, or named with
// the reason it could not be; with none, the loader tells why the last
// place fails. `failure` is what the user is told then.
const EngineModule* OpenModule(std::string& failure) {
  const std::vector<std::filesystem::path> paths = ModulePaths();
  if (paths.empty()) {
    failure = TellWhyNot(kModuleName, Cp1251ToUtf8("не найден файл самой программы"_w1251));
    return nullptr;
  }
  const auto there = [](const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  const auto found = std::ranges::find_if(paths, there);
  const std::filesystem::path& path = found != paths.end() ? *found : paths.back();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string why;
  if (handle == nullptr) {
    const char* reason = dlerror();
    why = reason != nullptr ? reason : "dlopen";
    // The loader starts with the file's name, which the line has already.
    if (const std::string named = path.string() + ": "; why.starts_with(named)) why.erase(0, named.size());
  } else if (const EngineModule* module = ModuleIn(handle, why)) {
    return module;
  }
  failure = TellWhyNot(path, why);
  return nullptr;
}

// The one engine of the program: the module, loaded once and never unloaded
// (the views and the engine's own threads run its code), the engine it
// makes, and the start-up put off until the wait that follows Prepare.
class LoadedBrowserEngine final : public BrowserEngine {
 public:
  explicit LoadedBrowserEngine(Toolkit& toolkit) : toolkit_(toolkit) {}
  ~LoadedBrowserEngine() override { CancelStartUp(); }
  LoadedBrowserEngine(const LoadedBrowserEngine&) = delete;
  LoadedBrowserEngine& operator=(const LoadedBrowserEngine&) = delete;

  void Prepare() override {
    if (load_tried_ || start_up_ != 0) return;
    start_up_ = g_timeout_add_full(G_PRIORITY_LOW, kStartUpDelayMs, OnStartUpTime, this, nullptr);
  }

  std::unique_ptr<BrowserView> CreateView(int window, int control, std::string_view address) override {
    CancelStartUp();
    BrowserEngine* engine = Engine();
    if (engine == nullptr)
      return std::make_unique<NullBrowserView>(std::string("Причина: "_w1251) + Utf8ToCp1251(failure_));
    return engine->CreateView(window, control, address);
  }

 private:
  // Loading the module and setting the engine up take a few tenths of a
  // second. They wait this long, so that they run inside the wait that
  // follows Prepare rather than before that wait has begun: the wait's own
  // last paint comes first.
  static constexpr guint kStartUpDelayMs = 50;

  static gboolean OnStartUpTime(gpointer self) {
    auto* loaded = static_cast<LoadedBrowserEngine*>(self);
    loaded->start_up_ = 0;
    if (BrowserEngine* engine = loaded->Engine()) engine->Prepare();
    return G_SOURCE_REMOVE;
  }

  void CancelStartUp() {
    if (start_up_ != 0) g_source_remove(std::exchange(start_up_, 0));
  }

  // Loaded on first need; nullptr when the module could not be.
  BrowserEngine* Engine() {
    if (!load_tried_) {
      load_tried_ = true;
      if (const EngineModule* module = OpenModule(failure_)) engine_ = module->open_engine(toolkit_, QuitRequested);
    }
    return engine_.get();
  }

  Toolkit& toolkit_;
  bool load_tried_ = false;
  std::string failure_;  // UTF-8: why the module could not be loaded
  guint start_up_ = 0;
  std::unique_ptr<BrowserEngine> engine_;
};

}  // namespace

std::unique_ptr<BrowserEngine> OpenBrowserEngine(Toolkit& toolkit) {
  return std::make_unique<LoadedBrowserEngine>(toolkit);
}

}  // namespace kloverta
