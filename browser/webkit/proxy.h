// One proxy decision for the view and the page download.
//
// What the view does, on Debian 12 (WebKitGTK 2.50, libsoup 3.2, GLib 2.74,
// glib-networking 2.74), as found by trying it:
//
// - libsoup 3 reads no proxy variable itself. WebKit's network process asks
//   the GProxyResolver it is given: in WebKit's custom mode a
//   GSimpleProxyResolver built from the settings below; in its default mode
//   g_proxy_resolver_get_default(), which is glib-networking's libproxy
//   module outside GNOME (libproxy itself reads http_proxy and HTTP_PROXY
//   alike) and its GNOME module under GNOME (XDG_CURRENT_DESKTOP), which reads
//   only the desktop's settings (org.gnome.system.proxy), no variable.
// - So that the variables mean the same on every desktop, the program reads
//   them itself and hands the view custom settings: for each, the lower-case
//   name first, then the upper-case one; http_proxy, else all_proxy, is the
//   proxy for every scheme, https_proxy the one for https; no_proxy lists the
//   hosts reached directly (GSimpleProxyResolver's rules: a name covers its
//   subdomains, addresses and CIDR ranges, an optional port), and "*" in it
//   means no proxy at all. With no proxy variable set, the default resolver
//   decides: the desktop's settings.
//
// libcurl, left to itself, would read the variables by other rules (never
// HTTP_PROXY, its own no_proxy matching), so the fetch never lets it: it asks
// the very resolver the view uses, for every address it requests.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

struct ProxySettings {
  enum class Mode { kSystem, kNone, kCustom };
  Mode mode = Mode::kSystem;
  std::string default_uri;  // kCustom: the proxy for every scheme; "" for none
  std::string https_uri;    // kCustom: the proxy for https; "" to use default_uri
  std::vector<std::string> ignore_hosts;
};

// The settings the variables give now. Each engine reads them once, as it
// is made (engine.h): its views and its fetch all use those.
ProxySettings ProxySettingsFromEnvironment();

// The resolver that decides as the view does with `settings`; nullptr for
// kNone (everything direct).
GObjectRef<GProxyResolver> NewProxyResolver(const ProxySettings& settings);

// libcurl's spelling of a proxy URI that GLib gives: "" for "direct://";
// nullopt for a kind libcurl cannot use the way GLib does.
std::optional<std::string> CurlProxyOf(std::string_view glib_uri);

}  // namespace kloverta::webkit_detail
