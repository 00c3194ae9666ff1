#include "browser/webkit/process_loss.h"

#include "browser/webkit/memory_guard.h"
#include "browser/webkit/own_pages.h"

namespace kloverta::webkit_detail {

namespace {

// The page is the engine's, so its texts are written here as UTF-8.
constexpr const char* kTitle = "Страница перестала работать";
constexpr const char* kCrashed = "Страница перестала работать";
constexpr const char* kCrashedCause = "Процесс, в котором она работала, завершился.";
constexpr const char* kOutOfMemory = "Странице не хватило памяти";
constexpr const char* kOutOfMemoryCause = "Она заняла слишком много памяти и была остановлена.";
constexpr const char* kNoAddress = "about:blank";

void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer guard) {
  if (LoadsOwnPage(view)) return;
  const char* uri = webkit_web_view_get_uri(view);
  const char* address = uri != nullptr && *uri != '\0' ? uri : kNoAddress;
  const bool out_of_memory =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
      (reason == WEBKIT_WEB_PROCESS_CRASHED && static_cast<const MemoryGuard*>(guard)->KilledRecently());
  ShowOwnPage(view, address, ProcessLossHtml(address, out_of_memory));
}

}  // namespace

void RecoverFromProcessLoss(WebKitWebView* view, const MemoryGuard& guard) {
  // After the view's own handlers, which may have resent a request instead.
  g_signal_connect_after(view, "web-process-terminated", G_CALLBACK(OnTerminated), const_cast<MemoryGuard*>(&guard));
}

std::string ProcessLossHtml(std::string_view address, bool out_of_memory) {
  return OwnPageHtml(kTitle, out_of_memory ? kOutOfMemory : kCrashed, out_of_memory ? kOutOfMemoryCause : kCrashedCause,
                     address);
}

}  // namespace kloverta::webkit_detail
