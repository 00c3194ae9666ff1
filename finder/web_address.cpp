/*
 * Decides whether an address may be opened or fetched, and works out where a redirect leads. The
 * check takes the text before the first ':' as the scheme, then scans the whole address for
 * characters a parser would alter and holds the authority to a stricter rule. The fetch check runs
 * the same test with the fragment cut off. A redirect is split into parts, completed from the
 * address it came from, cleared of dot segments and joined again; its result is not checked here.
 */
#include "finder/web_address.h"

#include <optional>
#include <string>

namespace kloverta {
namespace {

// The soft hyphen in Windows-1251, as in Latin-1.
constexpr unsigned char kSoftHyphen = 0xAD;

// `lower` must already be in lower case, since only `text` is folded. Only A to Z fold, whatever
// the locale, so a Windows-1251 letter matches nothing but itself.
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

namespace {

// The parts of an address or a reference; an absent part is nullopt, an
// empty one "".
struct AddressParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

AddressParts PartsOf(std::string_view text) {
  text = WithoutFragment(text);
  AddressParts parts;
  // Stopping at the first of ':', '/' or '?' keeps a colon further on from being taken for a
  // scheme's: in page/a:b the '/' comes first, so there is no scheme.
  const std::size_t colon = text.find_first_of(":/?");
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    bool scheme = true;
    // In 1a:b a digit stands first, so the text before ':' is no scheme and the whole of it stays
    // a path.
    for (std::size_t i = 0; i < colon; ++i) scheme = scheme && IsSchemeCharacter(text[i], i == 0);
    if (scheme) {
      parts.scheme = text.substr(0, colon);
      text.remove_prefix(colon + 1);
    }
  }
  if (text.starts_with("//")) {
    const std::size_t end = text.find_first_of("/?", 2);
    parts.authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  const std::size_t question = text.find('?');
  parts.path = text.substr(0, question);
  if (question != std::string_view::npos) parts.query = text.substr(question + 1);
  return parts;
}

// RFC 3986, 5.2.4.
std::string WithoutDotSegments(std::string_view input) {
  // Each turn takes a piece off the front of `input`. For /a/b/../c the output grows to /a/b, then
  // /../ cuts it back to /a and leaves /c, which gives /a/c.
  std::string output;
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.resize(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // One '/' stays in `input` for the next segment to start with; a final /.. has none to keep,
      // so it becomes "/" and the result ends in a slash. With the output already empty, ".."
      // drops nothing.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t end = input.find('/', 1);
      output += input.substr(0, end);
      input.remove_prefix(end == std::string_view::npos ? input.size() : end);
    }
  }
  return output;
}

std::string Joined(std::string_view scheme, std::optional<std::string_view> authority, std::string_view path,
                   std::optional<std::string_view> query) {
  std::string out(scheme);
  out += ':';
  if (authority) (out += "//") += *authority;
  out += path;
  if (query) (out += '?') += *query;
  return out;
}

}  // namespace

std::string ResolveRedirect(std::string_view location, std::string_view from) {
  const AddressParts base = PartsOf(from);
  AddressParts reference = PartsOf(location);
  const std::string base_scheme = LowerAscii(base.scheme.value_or(""));
  // With an http base, http:page has the same scheme and no authority, so dropping the scheme
  // makes it relative. https:page differs and keeps its scheme. The base's scheme was lowered
  // above because the comparison folds only its first argument.
  if (reference.scheme && !reference.authority && EqualsIgnoringCase(*reference.scheme, base_scheme)) {
    reference.scheme.reset();
  }
  if (reference.scheme) {
    return Joined(*reference.scheme, reference.authority, WithoutDotSegments(reference.path), reference.query);
  }
  if (reference.authority) {
    return Joined(base_scheme, reference.authority, WithoutDotSegments(reference.path), reference.query);
  }
  if (reference.path.empty()) {
    // The location ?x=1 keeps the base's path and replaces its query. The base's query is used
    // only when the reference has none at all; a bare '?' counts as an empty query.
    return Joined(base_scheme, base.authority, base.path, reference.query ? reference.query : base.query);
  }
  if (reference.path.starts_with('/')) {
    return Joined(base_scheme, base.authority, WithoutDotSegments(reference.path), reference.query);
  }
  std::string merged;
  if (base.authority && base.path.empty()) {
    merged = "/";
  } else {
    const std::size_t slash = base.path.rfind('/');
    // The base's last segment gives way to the reference: from /dir/old with location new, merged
    // is /dir/ here and /dir/new below.
    if (slash != std::string_view::npos) merged = base.path.substr(0, slash + 1);
  }
  merged += reference.path;
  return Joined(base_scheme, base.authority, WithoutDotSegments(merged), reference.query);
}

}  // namespace kloverta
