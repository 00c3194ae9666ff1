#include "browser/webkit/page_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "browser/webkit/address_text.h"
#include "browser/webkit/web_view.h"
#include "toolkit/cp1251.h"

namespace kloverta {

namespace webkit_detail {

namespace {

constexpr const char* kProtocols = "http,https";
constexpr long kMaxRedirects = 20;
// How long to wait for the engine's cookie store to answer.
constexpr guint kCookieWaitMilliseconds = 5000;
// When no view can say which identity it uses.
constexpr const char* kFallbackUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

struct Sink {
  std::FILE* out;
  std::int64_t written;
  std::int64_t max_bytes;
  bool failed;
};

// A chunked reply announces no size up front, so the cap is also checked
// as the bytes arrive.
size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (sink->written + static_cast<std::int64_t>(bytes) > sink->max_bytes ||
      std::fwrite(data, 1, bytes, sink->out) != bytes) {
    sink->failed = true;
    return 0;
  }
  sink->written += static_cast<std::int64_t>(bytes);
  return bytes;
}

void InitCurlOnce() { [[maybe_unused]] static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

bool Transfer(const PageRequest& request, std::FILE* out, const DownloadLimits& limits) {
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  Sink sink{out, 0, limits.max_bytes, false};
  curl_easy_setopt(curl, CURLOPT_URL, request.address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  // The cookie engine sends each cookie only where its domain and path
  // allow, redirects included.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  for (const std::string& cookie : request.cookies) curl_easy_setopt(curl, CURLOPT_COOKIELIST, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result == CURLE_OK && !sink.failed;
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

// The engine answers asynchronously; whoever finishes last of the waiter
// and a late answer frees this.
struct CookieWait {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<std::string> lines;
  bool answered = false;
  bool abandoned = false;
  ~CookieWait() { g_main_loop_unref(loop); }
};

void OnCookies(GObject* source, GAsyncResult* result, gpointer user) {
  auto* wait = static_cast<CookieWait*>(user);
  GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  for (GList* item = cookies; item != nullptr; item = item->next) {
    wait->lines.push_back(CookieLine(static_cast<SoupCookie*>(item->data)));
  }
  g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  if (wait->abandoned) {
    delete wait;
    return;
  }
  wait->answered = true;
  g_main_loop_quit(wait->loop);
}

gboolean OnCookieTimeout(gpointer user) {
  g_main_loop_quit(static_cast<CookieWait*>(user)->loop);
  return G_SOURCE_REMOVE;
}

// Other events of the program that arrive meanwhile are only queued.
std::vector<std::string> CookiesOf(WebKitWebView* view, const std::string& address) {
  WebKitCookieManager* manager =
      webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view));
  if (manager == nullptr) return {};
  auto* wait = new CookieWait;
  webkit_cookie_manager_get_cookies(manager, address.c_str(), nullptr, OnCookies, wait);
  const guint timeout = g_timeout_add(kCookieWaitMilliseconds, OnCookieTimeout, wait);
  g_main_loop_run(wait->loop);
  if (!wait->answered) {
    wait->abandoned = true;
    return {};
  }
  g_source_remove(timeout);
  std::vector<std::string> lines = std::move(wait->lines);
  delete wait;
  return lines;
}

std::string DefaultUserAgent() {
  static const std::string agent = []() -> std::string {
    // The engine's settings need a display to exist.
    if (gdk_display_get_default() == nullptr) return kFallbackUserAgent;
    WebKitSettings* settings = webkit_settings_new();
    const char* text = webkit_settings_get_user_agent(settings);
    std::string out = (text && *text) ? text : kFallbackUserAgent;
    g_object_unref(settings);
    return out;
  }();
  return agent;
}

std::string UserAgentOf(WebKitWebView* view) {
  if (view == nullptr) return DefaultUserAgent();
  const char* text = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
  return (text && *text) ? text : DefaultUserAgent();
}

}  // namespace

bool FetchToFile(const PageRequest& request, const std::filesystem::path& file, const DownloadLimits& limits) {
  bool ok = false;
  if (IsHttpAddress(request.address)) {
    if (std::FILE* out = OpenForWriting(file)) {
      ok = Transfer(request, out, limits);
      ok = (std::fclose(out) == 0) && ok;
    }
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return ok;
}

}  // namespace webkit_detail

void DownloadPage(BrowserView& view, std::string_view address, const std::filesystem::path& file) {
  using namespace webkit_detail;
  PageRequest request;
  // The fragment never travels; the rest is escaped as the view would.
  request.address = EscapeUnsafeBytes(WithoutFragment(Cp1251ToUtf8(address)));
  WebKitWebView* web_view = WebViewOf(view);
  request.user_agent = UserAgentOf(web_view);
  if (web_view != nullptr && IsHttpAddress(request.address)) request.cookies = CookiesOf(web_view, request.address);
  FetchToFile(request, file, kDownloadLimits);
}

}  // namespace kloverta
