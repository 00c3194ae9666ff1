// The transfer behind the WebKit page download: libcurl's easy handle, sent
// as the view would send each request, and the clock of the fetch's limits
// that both the transfer and the waits before it keep.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/fetch_limits.h"
#include "toolkit/quit_request.h"

namespace kloverta::webkit_detail {

struct PageRequest {
  // Windows-1251, as the program holds it: sent as WireAddress gives it.
  std::string address;
  std::string user_agent;
  // Cookies in the Netscape cookie-file format, one a line.
  std::vector<std::string> cookies;
  // The overall deadline counts from here, so a request made before the
  // wait for the view's cookies has that wait counted in.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// When the fetch stops waiting: at its deadline, or at once on a quit
// request or the display's loss.
struct GiveUp {
  std::chrono::steady_clock::time_point until;
  QuitCheck quit_requested;

  bool Now() const;
};

// The proxy for `address` in libcurl's spelling ("" for none), or nullopt
// when there is no usable answer before `give_up`.
using ProxyLookup = std::function<std::optional<std::string>(const std::string& address, GiveUp give_up)>;

// Fetches `address` (as it goes out, WireAddress) into `out`, following
// redirects by the chain's rule (browser/fetch_chain.h), each request
// through the proxy `proxy_for` gives for its address, within `limits`
// counted from `request`'s start. Whether the whole page is in `out`; on
// failure, it may hold part of one.
bool TransferToFile(const PageRequest& request, const std::string& address, const ProxyLookup& proxy_for,
                    std::FILE* out, const FetchLimits& limits, QuitCheck quit_requested);

}  // namespace kloverta::webkit_detail
