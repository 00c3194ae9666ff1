// Whether an address the scan built may be opened in the view.
//
// The scan builds its address from page text, and page text can be written
// by anyone who can post under a video. Only web addresses are ever opened:
// a data:, file: or javascript: address would show or run whatever the
// poster chose, with no address bar to tell the user.
#pragma once

#include <cstddef>
#include <string_view>

namespace kloverta {

// Far above any real video address (a few hundred characters).
inline constexpr std::size_t kMaxWebAddressLength = 8192;

// True when the scheme (the letters before the first ':') is http or https,
// in any letter case, and the address is no longer than the cap.
bool IsWebAddress(std::string_view address);

}  // namespace kloverta
