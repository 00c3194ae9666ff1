#include "browser/webkit/page_download.h"

#include <X11/Xlib.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "browser/fetch_chain.h"
#include "browser/shared_job.h"
#include "browser/webkit/address_text.h"
#include "browser/webkit/owned.h"
#include "codepage/cp1251.h"
#include "finder/web_address.h"

namespace kloverta {

namespace webkit_detail {

namespace {

using Clock = std::chrono::steady_clock;

// How long to wait for the engine's cookie store to answer.
constexpr auto kCookieWait = std::chrono::seconds(5);
// How often a wait for an answer of the engine or of GLib looks at the
// deadline and for a quit request.
constexpr guint kWaitCheckMilliseconds = 50;
// What the view asks for when it loads a page, so that a server cannot tell
// the fetch from the view (WebKitGTK 2.50, measured against the fixture
// site). libcurl still decodes both encodings.
constexpr const char* kViewAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kViewAcceptEncoding = "gzip, deflate";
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

// When the X server goes away, GDK ends the program as soon as it reads
// from the connection, but during a transfer nothing does. The transfer
// looks for itself: the server's end of the socket has hung up.
bool DisplayLost() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  pollfd connection{ConnectionNumber(gdk_x11_display_get_xdisplay(display)), POLLRDHUP, 0};
  return ::poll(&connection, 1, 0) > 0 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// When the fetch stops waiting: at its deadline, or at once on a quit
// request or the display's loss.
struct GiveUp {
  Clock::time_point until;
  QuitCheck quit_requested;

  bool Now() const { return quit_requested() || DisplayLost() || Clock::now() >= until; }
};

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

// ---- the transfer -------------------------------------------------------

struct Sink {
  std::FILE* out;
  std::int64_t written;
  std::int64_t max_bytes;
  GiveUp give_up;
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

// Called at least once a second, and as soon as a signal interrupts the
// wait: a quit request ends the transfer at once.
int OnTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Sink*>(user)->give_up.Now() ? 1 : 0;
}

// Each answer of a redirect chain is written from the start of the file;
// only the last one stays. A file that nothing has been written to is left
// as it is: truncating it costs a flush to disk on some file systems.
bool Rewind(Sink& sink) {
  if (sink.written == 0) return true;
  sink.written = 0;
  if (std::fflush(sink.out) != 0 || ::ftruncate(::fileno(sink.out), 0) != 0) return false;
  std::rewind(sink.out);
  return true;
}

// The language the view names: the engine takes it from the character
// locale, "ru_RU.UTF-8" as "ru-RU", and names "en-US" for the C locale
// itself.
std::string ViewLanguage() {
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  std::string language = locale != nullptr ? locale : "";
  if (language.empty() || g_ascii_strcasecmp(language.c_str(), "C") == 0 ||
      g_ascii_strcasecmp(language.c_str(), "POSIX") == 0) {
    return "en-US";
  }
  language = language.substr(0, language.find('.'));
  std::replace(language.begin(), language.end(), '_', '-');
  return language;
}

// One more line in the list of extra headers, which lives as long as the
// transfer uses it. libcurl gives back the same list, one line longer (a new
// one for none), or nullptr with the list as it was.
void AddHeader(CurlHeaders& headers, const std::string& line) {
  if (curl_slist* longer = curl_slist_append(headers.get(), line.c_str())) {
    static_cast<void>(headers.release());
    headers.reset(longer);
  }
}

void SetFixedOptions(CURL* curl, const PageRequest& request, const FetchLimits& limits, Sink& sink,
                     CurlHeaders& headers) {
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kFetchSchemes);
  // Redirects are followed here, one request at a time, so that each goes
  // through the proxy the view would use for its address.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, kViewAcceptEncoding);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  AddHeader(headers, kViewAccept);
  AddHeader(headers, "Accept-Language: " + ViewLanguage());
  AddHeader(headers, "Upgrade-Insecure-Requests: 1");
  // The view says the same to a proxy as to a server.
  AddHeader(headers, "Connection: Keep-Alive");
  AddHeader(headers, "Proxy-Connection:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // The cookie engine sends each cookie only where its domain and path
  // allow, redirects included: it lives as long as the handle.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  for (const std::string& cookie : request.cookies) curl_easy_setopt(curl, CURLOPT_COOKIELIST, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
}

// One request at a time, for the chain (browser/fetch_chain.h). The proxy
// is always set, "" included, so that libcurl never reads the proxy
// variables by its own rules; each request asks the resolver for its own
// address. The body is written as it comes, every answer's from the start
// of the file, and counted against the cap before it is.
class CurlRequests final : public FetchRequests {
 public:
  CurlRequests(CURL* curl, Sink& sink, GProxyResolver* resolver) : curl_(curl), sink_(sink), resolver_(resolver) {}

  std::optional<ServerAnswer> Send(const std::string& address) override {
    const std::optional<std::string> proxy = ProxyFor(resolver_, address, sink_.give_up);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sink_.give_up.until - Clock::now());
    if (!proxy || left.count() <= 0 || sink_.give_up.quit_requested() || !Rewind(sink_)) return std::nullopt;
    // Sent as the view sends it: every byte an address cannot carry on the
    // wire escaped.
    const std::string wire = EscapeUnsafeBytes(address);
    curl_easy_setopt(curl_, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXY, proxy->c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    if (curl_easy_perform(curl_) != CURLE_OK || sink_.failed) return std::nullopt;
    ServerAnswer answer;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_header* location = nullptr;
    if (curl_easy_header(curl_, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
      answer.location = location->value;
    }
    return answer;
  }

  // The body came with the answer.
  bool KeepBody() override { return true; }

 private:
  CURL* const curl_;
  Sink& sink_;
  GProxyResolver* const resolver_;
};

bool Transfer(const PageRequest& request, const std::string& address, GProxyResolver* resolver, std::FILE* out,
              const FetchLimits& limits, QuitCheck quit_requested) {
  const CurlLibrary library;
  // What the handle is given outlives it.
  Sink sink{out, 0, limits.max_bytes,
            GiveUp{request.started + std::chrono::seconds(limits.deadline_seconds), quit_requested}, false};
  CurlHeaders headers;
  const CurlEasy curl(curl_easy_init());
  if (curl == nullptr) return false;
  SetFixedOptions(curl.get(), request, limits, sink, headers);
  CurlRequests requests(curl.get(), sink, resolver);
  return FollowFetchChain(address, requests);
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
      ok = Transfer(request, WireAddress(request.address), resolver.get(), out, limits, quit_requested);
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
