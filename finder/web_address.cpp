#include "finder/web_address.h"

#include <string>

namespace kloverta {
namespace {

// The soft hyphen in Windows-1251, as in Latin-1.
constexpr unsigned char kSoftHyphen = 0xAD;

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (folded != lower[i]) return false;
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Characters that a parser drops or rewrites wherever they stand.
bool ChangedAnywhere(unsigned char c) { return c < 0x20 || c == 0x7F || c == kSoftHyphen || c == '\\'; }

// Characters that a parser keeps as they are in a host, up to the case of
// its letters.
bool KeptInHost(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%'; }

// The user, host and port: after the scheme's ':' and the slashes, up to the
// path, the query or the fragment.
std::string_view AuthorityOf(std::string_view after_scheme) {
  const std::size_t start = after_scheme.find_first_not_of('/');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = after_scheme.substr(start);
  return rest.substr(0, rest.find_first_of("/?#"));
}

bool OpensAsWritten(std::string_view address, std::string_view authority) {
  for (const char c : address) {
    if (ChangedAnywhere(static_cast<unsigned char>(c))) return false;
  }
  for (const char c : authority) {
    if (!KeptInHost(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  if (address.size() > kMaxWebAddressLength) return false;
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https")) return false;
  return OpensAsWritten(address, AuthorityOf(address.substr(colon + 1)));
}

std::string_view WithoutFragment(std::string_view address) { return address.substr(0, address.find('#')); }

bool IsFetchableAddress(std::string_view address) { return IsWebAddress(WithoutFragment(address)); }

std::string_view RedirectReference(std::string_view location, std::string_view from) {
  const std::size_t colon = location.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon >= from.size() || from[colon] != ':') return location;
  if (!EqualsIgnoringCase(location.substr(0, colon), LowerAscii(from.substr(0, colon)))) return location;
  const std::string_view rest = location.substr(colon + 1);
  return rest.starts_with("//") ? location : rest;
}

}  // namespace kloverta
