// The program's own page for a page that does not load, shown in the view in
// place of the engine's English text.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "browser/webkit/proxy.h"

namespace kloverta::webkit_detail {

enum class FailureCause { kNoConnection, kHostNotFound, kProxyRefused, kTimedOut, kCertificate, kOther };

// Whether a failed load gets a page at all: not one cancelled (by a newer
// load or a stop), nor one the view has handed on itself (a file to save, a
// video to its player), the same cases in which the engine shows nothing.
bool ShowsErrorPage(const GError* error);

// What the user is told; `through_proxy` says whether the address was to be
// reached through a proxy, which is then the one that refused.
FailureCause CauseOf(const GError* error, bool through_proxy);

// At most this many characters, the start and the end of the address kept.
std::string ShortenedForDisplay(std::string_view address);

// The page, UTF-8. The address is the engine's, outside input: it is shown
// shortened and escaped, and linked to for a retry only when it is a web
// address.
std::string ErrorPageHtml(std::string_view failing_address, FailureCause cause);

// Shows the page for `error` in `view` when it gets one; whether it did (the
// engine then shows nothing of its own). `proxy` is the engine's decision,
// which tells whether a proxy refused.
bool ShowErrorPage(WebKitWebView* view, const char* failing_address, const GError* error, const ProxySettings& proxy);

// The page for a server whose certificate is not trusted; there is no way to
// go on to that server.
void ShowCertificateErrorPage(WebKitWebView* view, const char* failing_address);

}  // namespace kloverta::webkit_detail
