// The entry point of the engine module (see engine_module.h).
#include "browser/webkit/engine_module.h"

#include "browser/webkit/web_view.h"

namespace {

constexpr kloverta::webkit_detail::EngineModule kModule = {
    .version = kloverta::webkit_detail::kEngineModuleVersion,
    .open_engine = kloverta::webkit_detail::OpenWebKitEngine,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kloverta::webkit_detail::EngineModule*
kloverta_webkit_engine_module() {
  return &kModule;
}
