// The page download of the WebKit views: the request as the view would make
// it (its cookies, its User-Agent, its proxy), the waits for the engine's and
// GLib's answers, and the file the transfer (fetch_transfer.h) writes, with
// the limits and the proxy given, so that it can be tried out.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "browser/fetch_limits.h"
#include "browser/webkit/fetch_transfer.h"
#include "browser/webkit/proxy.h"
#include "toolkit/quit_request.h"

namespace kloverta::webkit_detail {

// The address as it goes out: UTF-8, without the fragment, escaped as the
// view escapes it.
std::string WireAddress(std::string_view address);

// Fetches the whole address into `file`, following redirects, each request
// through the proxy that `proxy` gives for its address. The first address
// and every redirect are fetched only when IsFetchableAddress takes them.
// Any failure (no connection, an error status, a transfer cut short or over
// a limit, an address refused, a quit request) leaves no file. The fetch
// asks `quit_requested` (the program's, as the engine was handed it) at
// every step, and gives up at once when it says yes.
bool FetchToFile(const PageRequest& request, const ProxySettings& proxy, const std::filesystem::path& file,
                 const FetchLimits& limits, QuitCheck quit_requested);

// BrowserView::DownloadPage of `view`: the page as `view` sees it, with its
// cookies for the address and its User-Agent, through `proxy`, the engine's
// decision, within the program's limits. Without a view (nullptr), no
// cookies and the engine's own User-Agent.
void DownloadPageAs(WebKitWebView* view, std::string_view address, const std::filesystem::path& file,
                    const ProxySettings& proxy, QuitCheck quit_requested);

}  // namespace kloverta::webkit_detail
