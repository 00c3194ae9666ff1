#include "browser/webkit/address_text.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "browser/fetch_chain.h"
#include "finder/web_address.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

bool NeedsEscape(unsigned char byte) {
  // '%' is not listed, so escapes already present are not escaped twice.
  return byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>' || byte == '`';
}

std::string Lowered(const char* text) {
  std::string out = text ? text : "";
  // The unsigned parameter keeps bytes above 0x7F from reaching tolower as negative values, which
  // is undefined.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A form of the address in which spellings of the same resource compare
// equal: case of scheme and host, the default port, an empty path.
std::string Canonical(std::string_view address) {
  const std::string text(address);
  const Owned<GUri, g_uri_unref> uri(
      g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr));
  if (uri == nullptr) return text;
  std::string out = Lowered(g_uri_get_scheme(uri.get())) + "://" + Lowered(g_uri_get_host(uri.get()));
  if (g_uri_get_port(uri.get()) != -1) out += ":" + std::to_string(g_uri_get_port(uri.get()));
  const char* path = g_uri_get_path(uri.get());
  out += (path && *path) ? path : "/";
  if (const char* query = g_uri_get_query(uri.get())) out += std::string("?") + query;
  return out;
}

}  // namespace

std::string EscapeUnsafeBytes(std::string_view address) { return PercentEncode(address, NeedsEscape); }

bool IsSameDocument(std::string_view target, std::string_view committed) {
  // Without a '#' the target is a full load even if the address is the same, and with nothing
  // committed there is no document to stay in.
  if (target.find('#') == std::string_view::npos || committed.empty()) return false;
  return Canonical(WithoutFragment(EscapeUnsafeBytes(target))) == Canonical(WithoutFragment(committed));
}

}  // namespace kloverta::webkit_detail
