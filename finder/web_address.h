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

}  // namespace kloverta
