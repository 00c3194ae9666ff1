// The page scan against the plain model. The first byte picks the quality,
// the second how much of a page address comes in; the rest is the page.
#include <cstdlib>
#include <string_view>

#include "finder/page_scan.h"
#include "fuzz/fuzz_file.h"
#include "tests/support/reference_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr int kQualities[] = {0, 480, 720};
  static constexpr std::string_view kAddress = "http://vk.com/video12345_678901234567890";
  const int quality = kQualities[data[0] % 3];
  const std::string_view address = kAddress.substr(0, data[1] % (kAddress.size() + 1));
  const auto file = kloverta::fuzz::WriteInput(data + 2, size - 2);
  if (kloverta::ScanFetchedPage(quality, file, address) != kloverta::reference::ScanPage(quality, file, address)) {
    std::abort();
  }
  return 0;
}
