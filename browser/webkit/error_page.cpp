#include "browser/webkit/error_page.h"

#include <gio/gio.h>

#include <string>

#include "browser/webkit/own_pages.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

// The page is the engine's, so its texts are written here as UTF-8.
constexpr const char* kTitle = "Страница не открылась";
constexpr const char* kHeading = "Не удалось открыть страницу";

constexpr std::size_t kShownLength = 80;
constexpr std::size_t kShownTail = 24;
constexpr const char* kEllipsis = "…";

const char* CauseText(FailureCause cause) {
  switch (cause) {
    case FailureCause::kNoConnection: return "Нет соединения с сервером.";
    case FailureCause::kHostNotFound: return "Сервер с таким именем не найден.";
    case FailureCause::kProxyRefused: return "Прокси-сервер отказал в соединении.";
    case FailureCause::kTimedOut: return "Сервер не ответил вовремя.";
    case FailureCause::kCertificate: return "Сертификат сервера не заслуживает доверия.";
    case FailureCause::kOther: break;
  }
  return "Страница не загрузилась.";
}

FailureCause CauseOfIoError(int code, bool through_proxy) {
  switch (code) {
    case G_IO_ERROR_TIMED_OUT: return FailureCause::kTimedOut;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return FailureCause::kProxyRefused;
    // The engine's connection went to the proxy when there was one.
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return through_proxy ? FailureCause::kProxyRefused : FailureCause::kNoConnection;
    case G_IO_ERROR_HOST_NOT_FOUND: return through_proxy ? FailureCause::kProxyRefused : FailureCause::kHostNotFound;
    default: return FailureCause::kOther;
  }
}

// Whether the engine reaches `address` through a proxy, as its own resolver
// decides (proxy.h).
bool ThroughProxy(const char* address, const ProxySettings& proxy) {
  const GObjectRef<GProxyResolver> resolver = NewProxyResolver(proxy);
  if (resolver == nullptr) return false;
  const GTextList proxies(g_proxy_resolver_lookup(resolver.get(), address, nullptr, nullptr));
  return proxies != nullptr && proxies.get()[0] != nullptr && g_strcmp0(proxies.get()[0], "direct://") != 0;
}

// Valid UTF-8 whatever the engine handed over.
void Show(WebKitWebView* view, const char* failing_address, FailureCause cause) {
  ShowOwnPage(view, failing_address, ErrorPageHtml(failing_address, cause));
}

}  // namespace

// What the engine itself leaves without a page of its own; anything else it
// would show its own English text for, a load its network layer cancelled
// included (a refused certificate comes as one now and then on a busy machine).
bool ShowsErrorPage(const GError* error) {
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
         !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

FailureCause CauseOf(const GError* error, bool through_proxy) {
  if (error->domain == G_RESOLVER_ERROR) {
    // The proxy's own name is looked up only when there is a proxy.
    return through_proxy ? FailureCause::kProxyRefused : FailureCause::kHostNotFound;
  }
  if (error->domain == G_TLS_ERROR) {
    return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? FailureCause::kCertificate : FailureCause::kOther;
  }
  if (error->domain == G_IO_ERROR) return CauseOfIoError(error->code, through_proxy);
  return FailureCause::kOther;
}

std::string ShortenedForDisplay(std::string_view address) {
  const std::string text = ValidUtf8(address);
  const glong length = g_utf8_strlen(text.c_str(), -1);
  if (length <= static_cast<glong>(kShownLength)) return text;
  const char* head_end = g_utf8_offset_to_pointer(text.c_str(), kShownLength - kShownTail - 1);
  const char* tail = g_utf8_offset_to_pointer(text.c_str(), length - static_cast<glong>(kShownTail));
  return std::string(text.c_str(), head_end) + kEllipsis + tail;
}

std::string ErrorPageHtml(std::string_view failing_address, FailureCause cause) {
  return OwnPageHtml(kTitle, kHeading, CauseText(cause), failing_address);
}

bool ShowErrorPage(WebKitWebView* view, const char* failing_address, const GError* error, const ProxySettings& proxy) {
  if (failing_address == nullptr || !ShowsErrorPage(error)) return false;
  // Only a failure to connect or to look up a name depends on the proxy.
  const bool ask_proxy = error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR;
  Show(view, failing_address, CauseOf(error, ask_proxy && ThroughProxy(failing_address, proxy)));
  return true;
}

void ShowCertificateErrorPage(WebKitWebView* view, const char* failing_address) {
  if (failing_address != nullptr) Show(view, failing_address, FailureCause::kCertificate);
}

}  // namespace kloverta::webkit_detail
