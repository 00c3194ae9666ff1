// The program's own pages (the page that did not load, the page whose
// process died) live in an origin of their own that no web page can reach:
// the scheme `kloverta:`, which the program registers with its web context
// as local (no web page may load, link to or frame it), display-isolated
// (only its own pages may show it) and no-access (each of its documents is
// an origin of its own, shared with nothing, so no other document can script
// it). The program never loads anything by that scheme: its pages come as
// alternate HTML over the address that failed, which stays the view's
// address, with the scheme as their base; any request for the scheme,
// whoever makes it, is refused.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace kloverta::webkit_detail {

inline constexpr const char* kOwnScheme = "kloverta";

// Registers the scheme with `context` and its security manager.
void RegisterOwnScheme(WebKitWebContext* context);

// Whether `address` (nullptr: none) is of the program's own scheme, in any case.
bool IsOwnAddress(const char* address);

// Refuses every navigation and new window a page asks for to the program's
// own scheme.
void RefuseOwnAddresses(WebKitWebView* view);

// Shows `html` in `view` in the program's own origin, at `address` (UTF-8),
// which stays the view's address. A click on a link to `address` itself
// («Повторить») loads it again in place of the page, as «Обновить» does,
// without adding to the history.
void ShowOwnPage(WebKitWebView* view, const char* address, const std::string& html);

// Whether `view` is loading one of the program's own pages.
bool LoadsOwnPage(WebKitWebView* view);

// A page of the program's own, UTF-8: a title, a heading, a line that says
// why, and the address it stands for. The address is the engine's, outside
// input: it is shown shortened and escaped, and linked to for a retry
// («Повторить») only when it is a web address. The page runs no script and
// loads nothing.
std::string OwnPageHtml(std::string_view title, std::string_view heading, std::string_view cause,
                        std::string_view address);

}  // namespace kloverta::webkit_detail
