// Builds the direct address of a video from a fetched copy of its page.
//
// The page is the site's HTML; the scan knows it only through fixed markers
// and character offsets. It runs in time linear in the page's size on every
// input: pages are untrusted.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kloverta {

// 0 lets the page decide between 360 and 240; 480 and 720 ask for those.
inline constexpr int kQualityAuto = 0;
inline constexpr int kQuality480 = 480;
inline constexpr int kQuality720 = 720;

struct ScanResult {
  std::string current_address;  // the address text after the scan
  bool navigate = false;        // whether the browser view is to open it
  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// Runs both passes and both decisions over `page` (a file that does not open
// skips its pass), starting from `current_address`. A page that cannot be
// read to its end counts as a failed download: the result is that of a
// file that does not open, never one from part of the page.
ScanResult ScanFetchedPage(int requested_quality, const std::filesystem::path& page, std::string_view current_address);

struct WrittenScan {
  bool navigate = false;    // whether the browser view is to open the address
  bool read_error = false;  // whether the page was counted as not opened because it could not be read
};

// The same scan for a caller that only writes the address out: `write` is
// given its pieces in order, so that an address as long as the page is never
// copied.
WrittenScan ScanFetchedPageInto(int requested_quality, const std::filesystem::path& page,
                                std::string_view current_address, const std::function<void(std::string_view)>& write);

}  // namespace kloverta
