// The page's transfer through libcurl's easy handle, one request of the
// chain (browser/fetch_chain.h) at a time, each asked as the view asks for a
// page: its headers, its cookies, its User-Agent, through the proxy it would
// use for that address.
#include "browser/webkit/fetch_transfer.h"

#include <X11/Xlib.h>
#include <curl/curl.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>

#include "browser/fetch_chain.h"
#include "browser/webkit/address_text.h"
#include "browser/webkit/owned.h"

namespace kloverta::webkit_detail {

namespace {

using Clock = std::chrono::steady_clock;

// What the view asks for when it loads a page, so that a server cannot tell
// the fetch from the view (WebKitGTK 2.50, measured against the fixture
// site). libcurl still decodes both encodings.
constexpr const char* kViewAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kViewAcceptEncoding = "gzip, deflate";

// When the X server goes away, GDK ends the program as soon as it reads
// from the connection, but during a transfer nothing does. The transfer
// looks for itself: the server's end of the socket has hung up.
bool DisplayLost() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  pollfd connection{ConnectionNumber(gdk_x11_display_get_xdisplay(display)), POLLRDHUP, 0};
  return ::poll(&connection, 1, 0) > 0 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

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
// variables by its own rules; each request asks `proxy_for` for its own
// address. The body is written as it comes, every answer's from the start
// of the file, and counted against the cap before it is.
class CurlRequests final : public FetchRequests {
 public:
  CurlRequests(CURL* curl, Sink& sink, const ProxyLookup& proxy_for)
      : curl_(curl), sink_(sink), proxy_for_(proxy_for) {}

  std::optional<ServerAnswer> Send(const std::string& address) override {
    const std::optional<std::string> proxy = proxy_for_(address, sink_.give_up);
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
  const ProxyLookup& proxy_for_;
};

}  // namespace

bool GiveUp::Now() const { return quit_requested() || DisplayLost() || Clock::now() >= until; }

bool TransferToFile(const PageRequest& request, const std::string& address, const ProxyLookup& proxy_for,
                    std::FILE* out, const FetchLimits& limits, QuitCheck quit_requested) {
  const CurlLibrary library;
  // What the handle is given outlives it.
  Sink sink{out, 0, limits.max_bytes,
            GiveUp{request.started + std::chrono::seconds(limits.deadline_seconds), quit_requested}, false};
  CurlHeaders headers;
  const CurlEasy curl(curl_easy_init());
  if (curl == nullptr) return false;
  SetFixedOptions(curl.get(), request, limits, sink, headers);
  CurlRequests requests(curl.get(), sink, proxy_for);
  return FollowFetchChain(address, requests);
}

}  // namespace kloverta::webkit_detail
