// Small address helpers shared by the view and the page download. Addresses
// here are UTF-8, as WebKit and libcurl take them.
#pragma once

#include <string>
#include <string_view>

namespace kloverta::webkit_detail {

// Percent-encodes the bytes that an address cannot carry as they are on the
// wire (controls, space, quotes, angle brackets, anything non-ASCII), the way
// the engine does when it parses an address.
std::string EscapeUnsafeBytes(std::string_view address);

// True when going from the committed address to `target` is a move inside
// the same document: `target` has a fragment and, without it, names the same
// resource as `committed`.
bool IsSameDocument(std::string_view target, std::string_view committed);

}  // namespace kloverta::webkit_detail
