// Whether an address the scan built may be opened in the view.
//
// The scan builds its address from page text, and page text can be written
// by anyone who can post under a video. Only web addresses are ever opened:
// a data:, file: or javascript: address would show or run whatever the
// poster chose, with no address bar to tell the user.
//
// The address window shows the text as it was built, so the view must open
// exactly that text. Address parsers drop tabs and line breaks wherever they
// are, the soft hyphen vanishes from a host, '\' turns into '/', and a host
// with non-ASCII letters or percent-escapes is opened under another spelling
// (`vk.сom` with a Cyrillic "с" becomes an `xn--` host, `vk.com%2Eevil.example`
// becomes `vk.com.evil.example`). An address with any of these is not opened.
// The path, the query and the fragment may hold any other text, Cyrillic
// included: the engine only percent-encodes it, which names the same thing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kloverta {

// Far above any real video address (a few hundred characters).
inline constexpr std::size_t kMaxWebAddressLength = 8192;

// True when the scheme (the letters before the first ':') is http or https,
// in any letter case, the address is no longer than the cap, and the view
// would open it as it is written: no control character (below 0x20, or DEL),
// no soft hyphen (0xAD in Windows-1251) and no '\' anywhere, and a host part
// of printable ASCII without spaces or '%'.
bool IsWebAddress(std::string_view address);

// Everything before the first '#': what a fetch sends. The fragment stays
// with the view and never travels, so whatever it holds does not matter to
// the fetch.
std::string_view WithoutFragment(std::string_view address);

// Whether a page fetch may send `address`, the first of a chain or one a
// redirect named (once resolved): its part without the fragment is a web
// address. Both platforms' fetches ask this, so an address is fetched on
// one exactly when it is on the other.
bool IsFetchableAddress(std::string_view address);

// The longest redirect target (a Location header's value) that a fetch
// follows. WinINet reads a header line into 4 KB, "Location: " and the end
// of the text included, and cuts a longer one short without a word (Wine's,
// measured): a longer Location cannot be told from one cut short. Both
// fetches keep to it, so that a redirect goes the same way on either.
inline constexpr std::size_t kMaxLocationLength = 4084;

// Where a redirect from `from` (a web address, as sent) to `location` (the
// Location header's value) leads, both fetches alike: resolved by the
// rules of addresses (RFC 3986: a path relative to `from`'s folder, "."
// and ".." segments taken out), except that "http:page" and "http:/page"
// from an http address name a path on the same host, as a browser reads
// them (only "//" after the scheme starts another host). The fragment is
// left out. Whether the result may be fetched is IsFetchableAddress's to
// say.
std::string ResolveRedirect(std::string_view location, std::string_view from);

}  // namespace kloverta
