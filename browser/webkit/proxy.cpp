#include "browser/webkit/proxy.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace kloverta::webkit_detail {

namespace {

// A variable set to nothing counts as unset, so an empty lower-case one still lets the upper-case
// one speak.
std::string Environment(const char* lower_name, const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// "host:port" is as common in these variables as a full URI.
std::string AsProxyUri(std::string value) {
  if (value.find("://") == std::string::npos) value = "http://" + value;
  return value;
}

// Blanks around names and empty items are dropped: "a, ,b" gives "a" and "b".
std::vector<std::string> SplitHostList(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Without a comma the item was the whole rest, and emptying the list ends the loop.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) hosts.emplace_back(item);
  }
  return hosts;
}

}  // namespace

ProxySettings ProxySettingsFromEnvironment() {
  ProxySettings settings;
  std::string fallback = Environment("http_proxy", "HTTP_PROXY");
  if (fallback.empty()) fallback = Environment("all_proxy", "ALL_PROXY");
  const std::string https = Environment("https_proxy", "HTTPS_PROXY");
  // With no proxy named, no_proxy is not even read and the mode stays kSystem.
  if (fallback.empty() && https.empty()) return settings;

  settings.ignore_hosts = SplitHostList(Environment("no_proxy", "NO_PROXY"));
  for (const std::string& host : settings.ignore_hosts) {
    // Only an item that is exactly "*" counts, wherever it stands in the list; it overrules the
    // proxies named.
    if (host == "*") {
      ProxySettings none;
      none.mode = ProxySettings::Mode::kNone;
      return none;
    }
  }
  settings.mode = ProxySettings::Mode::kCustom;
  // If only https_proxy is set, default_uri stays empty and the other schemes go direct.
  if (!fallback.empty()) settings.default_uri = AsProxyUri(fallback);
  if (!https.empty()) settings.https_uri = AsProxyUri(https);
  return settings;
}

// Built the way WebKit's network process builds its own from the same
// settings.
GObjectRef<GProxyResolver> NewProxyResolver(const ProxySettings& settings) {
  switch (settings.mode) {
    case ProxySettings::Mode::kSystem: return NewRef(g_proxy_resolver_get_default());
    case ProxySettings::Mode::kNone: return nullptr;
    case ProxySettings::Mode::kCustom: break;
  }
  GObjectRef<GProxyResolver> resolver(g_simple_proxy_resolver_new(nullptr, nullptr));
  GSimpleProxyResolver* simple = G_SIMPLE_PROXY_RESOLVER(resolver.get());
  if (!settings.default_uri.empty()) g_simple_proxy_resolver_set_default_proxy(simple, settings.default_uri.c_str());
  if (!settings.ignore_hosts.empty()) {
    std::vector<gchar*> hosts;
    for (const std::string& host : settings.ignore_hosts) hosts.push_back(const_cast<gchar*>(host.c_str()));
    hosts.push_back(nullptr);
    g_simple_proxy_resolver_set_ignore_hosts(simple, hosts.data());
  }
  if (!settings.https_uri.empty()) g_simple_proxy_resolver_set_uri_proxy(simple, "https", settings.https_uri.c_str());
  return resolver;
}

// GLib sends the host name to a SOCKS 5 or 4a proxy, which resolves it; a
// bare "socks" is tried as SOCKS 5 first.
std::optional<std::string> CurlProxyOf(std::string_view glib_uri) {
  // In libcurl "socks5h" leaves the host name to the proxy, while "socks5" would resolve it
  // locally.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSchemes{{
      {"http", "http"},
      {"https", "https"},
      {"socks", "socks5h"},
      {"socks5", "socks5h"},
      {"socks4a", "socks4a"},
      {"socks4", "socks4"},
  }};
  const std::size_t colon = glib_uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(glib_uri.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  // The empty string means a direct connection, unlike nullopt, which means no usable proxy;
  // callers must keep the two apart.
  if (scheme == "direct") return std::string();
  for (const auto& [glib, curl] : kSchemes) {
    if (scheme == glib) return std::string(curl) + std::string(glib_uri.substr(colon));
  }
  return std::nullopt;
}

}  // namespace kloverta::webkit_detail
