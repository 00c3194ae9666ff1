#include "browser/webkit/page_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "browser/shared_job.h"
#include "browser/webkit/address_text.h"
#include "browser/webkit/owned.h"
#include "codepage/cp1251.h"
#include "finder/web_address.h"

namespace kloverta {

namespace webkit_detail {

namespace {

// How long to wait for the engine's cookie store to answer.
constexpr auto kCookieWait = std::chrono::seconds(5);
// How often a wait for an answer of the engine or of GLib looks at the
// deadline and for a quit request.
constexpr guint kWaitCheckMilliseconds = 50;
// When no view can say which identity it uses.
constexpr const char* kFallbackUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

// ---- waiting for an asynchronous answer ---------------------------------

// The waiter and the engine's or GLib's late answer share this. Other
// events of the program that arrive meanwhile are only queued.
template <typename Answer>
struct AsyncWait {
  const Owned<GMainLoop, g_main_loop_unref> loop{g_main_loop_new(nullptr, FALSE)};
  JobAnswer<Answer> answer;
};

template <typename Answer>
void Deliver(void* lent, Answer answer) {
  const std::shared_ptr<AsyncWait<Answer>> wait = TakeBackJob<AsyncWait<Answer>>(lent);
  if (wait->answer.Give(std::move(answer))) g_main_loop_quit(wait->loop.get());
}

// The answer, or nullopt when `give_up` came first.
template <typename Answer>
std::optional<Answer> AwaitAnswer(AsyncWait<Answer>& wait, GiveUp give_up) {
  struct Watch {
    GMainLoop* loop;
    GiveUp give_up;
  } watch{wait.loop.get(), give_up};
  const guint timer = g_timeout_add(
      kWaitCheckMilliseconds,
      +[](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (watch->give_up.Now()) g_main_loop_quit(watch->loop);
        return G_SOURCE_CONTINUE;
      },
      &watch);
  if (!wait.answer.Given() && !give_up.Now()) g_main_loop_run(wait.loop.get());
  g_source_remove(timer);
  return wait.answer.Take();
}

// ---- the proxy ----------------------------------------------------------

using ProxyAnswer = std::optional<std::string>;

void OnProxies(GObject* source, GAsyncResult* result, gpointer user) {
  const GTextList proxies(g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr));
  // The view tries the proxies in turn; the fetch takes the first, so it
  // may fail where the view goes on, but never goes another way.
  ProxyAnswer first;
  if (proxies != nullptr && proxies.get()[0] != nullptr) first = CurlProxyOf(proxies.get()[0]);
  Deliver(user, std::move(first));
}

// What the view's network library asks its resolver about: the scheme,
// the host and the port, always spelt out, never the path or the query.
std::optional<std::string> OriginOf(const std::string& address) {
  const CurlUrl url(curl_url());
  if (url == nullptr) return std::nullopt;
  CurlText scheme;
  CurlText host;
  CurlText port;
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_SCHEME, Into(scheme), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, Into(host), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_PORT, Into(port), CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  return std::string(scheme.get()) + "://" + host.get() + ":" + port.get();
}

// The proxy for `address` in libcurl's spelling ("" for none), or nullopt
// when the resolver has no usable answer in time. The desktop's resolver
// may take a while (a proxy auto-configuration script), so it is asked
// asynchronously, within the deadline.
ProxyAnswer ProxyFor(GProxyResolver* resolver, const std::string& address, GiveUp give_up) {
  if (resolver == nullptr) return std::string();
  const std::optional<std::string> origin = OriginOf(address);
  if (!origin) return std::nullopt;
  const auto wait = std::make_shared<AsyncWait<ProxyAnswer>>();
  g_proxy_resolver_lookup_async(resolver, origin->c_str(), nullptr, OnProxies, LendJob(wait));
  std::optional<ProxyAnswer> answer = AwaitAnswer(*wait, give_up);
  return answer ? *answer : std::nullopt;
}

// The transfer asks `resolver` for each request's own address.
ProxyLookup ProxiesOf(GProxyResolver* resolver) {
  return [resolver](const std::string& address, GiveUp give_up) { return ProxyFor(resolver, address, give_up); };
}

std::FILE* OpenForWriting(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) ::close(fd);
  return out;
}

std::string CookieLine(SoupCookie* cookie) {
  const std::string domain = soup_cookie_get_domain(cookie);
  GDateTime* expires = soup_cookie_get_expires(cookie);
  const gint64 expiry = expires ? g_date_time_to_unix(expires) : 0;
  const auto flag = [](bool on) { return on ? "TRUE" : "FALSE"; };
  return std::string(soup_cookie_get_http_only(cookie) ? "#HttpOnly_" : "") + domain + "\t" +
         flag(!domain.empty() && domain.front() == '.') + "\t" + soup_cookie_get_path(cookie) + "\t" +
         flag(soup_cookie_get_secure(cookie)) + "\t" + std::to_string(expiry) + "\t" + soup_cookie_get_name(cookie) +
         "\t" + soup_cookie_get_value(cookie);
}

using CookieAnswer = std::vector<std::string>;

void FreeCookies(GList* cookies) { g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }

void OnCookies(GObject* source, GAsyncResult* result, gpointer user) {
  const Owned<GList, FreeCookies> cookies(
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr));
  CookieAnswer lines;
  for (GList* item = cookies.get(); item != nullptr; item = item->next) {
    lines.push_back(CookieLine(static_cast<SoupCookie*>(item->data)));
  }
  Deliver(user, std::move(lines));
}

CookieAnswer CookiesOf(WebKitWebView* view, const std::string& address, GiveUp give_up) {
  WebKitCookieManager* manager =
      webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
  if (manager == nullptr) return {};
  const auto wait = std::make_shared<AsyncWait<CookieAnswer>>();
  webkit_cookie_manager_get_cookies(manager, address.c_str(), nullptr, OnCookies, LendJob(wait));
  return AwaitAnswer(*wait, give_up).value_or(CookieAnswer());
}

std::string DefaultUserAgent() {
  // The engine's settings need a display to exist.
  if (gdk_display_get_default() == nullptr) return kFallbackUserAgent;
  const GObjectRef<WebKitSettings> settings(webkit_settings_new());
  const char* text = webkit_settings_get_user_agent(settings.get());
  return (text && *text) ? text : kFallbackUserAgent;
}

std::string UserAgentOf(WebKitWebView* view) {
  if (view == nullptr) return DefaultUserAgent();
  const char* text = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
  return (text && *text) ? text : DefaultUserAgent();
}

// The scan deletes the page copy once it has told the view where to go, and
// the view's navigation waits for the loop to run again. Deleting a file
// frees its blocks there and then, about a millisecond for 15 MB; with a
// descriptor held here the deletion only takes the name away, and the
// blocks go once the loop has run on, on a thread of their own.
void ReleaseLater(const std::filesystem::path& file) {
  const int held = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (held < 0) return;
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) -> gboolean {
        const int fd = GPOINTER_TO_INT(data);
        try {
          std::thread([fd] { ::close(fd); }).detach();
        } catch (const std::system_error&) {
          ::close(fd);
        }
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(held), nullptr);
}

}  // namespace

std::string WireAddress(std::string_view address) { return EscapeUnsafeBytes(Cp1251ToUtf8(WithoutFragment(address))); }

bool FetchToFile(const PageRequest& request, const ProxySettings& proxy, const std::filesystem::path& file,
                 const FetchLimits& limits, QuitCheck quit_requested) {
  bool ok = false;
  if (IsFetchableAddress(request.address) && !quit_requested()) {
    if (std::FILE* out = OpenForWriting(file)) {
      const GObjectRef<GProxyResolver> resolver = NewProxyResolver(proxy);
      ok =
          TransferToFile(request, WireAddress(request.address), ProxiesOf(resolver.get()), out, limits, quit_requested);
      ok = (std::fclose(out) == 0) && ok;
    }
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return ok;
}

void DownloadPageAs(WebKitWebView* view, std::string_view address, const std::filesystem::path& file,
                    const ProxySettings& proxy, QuitCheck quit_requested) {
  PageRequest request;
  // The address may be one the scan built and the view refused.
  request.address = std::string(address);
  request.user_agent = UserAgentOf(view);
  if (view != nullptr && IsFetchableAddress(address) && !quit_requested()) {
    const auto deadline = request.started + std::chrono::seconds(kFetchLimits.deadline_seconds);
    request.cookies = CookiesOf(view, WireAddress(address),
                                GiveUp{std::min(request.started + kCookieWait, deadline), quit_requested});
  }
  if (FetchToFile(request, proxy, file, kFetchLimits, quit_requested)) ReleaseLater(file);
}

}  // namespace webkit_detail
}  // namespace kloverta
