// reference-scan QUALITY PAGE_FILE [ADDRESS]: the reference scan, called as
// scan-page is. Prints the address built and, on a second line, "navigate"
// when the scan would have the view open it (whether it is a web address is
// the view's affair, not the scan's), otherwise "none". A page that does not
// open counts as a failed download. Wrong arguments exit with 2.
#include <cstdio>
#include <string_view>

#include "tests/support/reference_scan.h"

int main(int argc, char** argv) {
  const std::string_view quality = argc > 1 ? argv[1] : "";
  if ((argc != 3 && argc != 4) || (quality != "0" && quality != "480" && quality != "720")) {
    std::fputs("usage: reference-scan QUALITY PAGE_FILE [ADDRESS]  (QUALITY: 0, 480 or 720)\n", stderr);
    return 2;
  }
  const kloverta::ScanResult result = kloverta::reference::ScanPage(quality == "0"     ? 0
                                                                    : quality == "480" ? 480
                                                                                       : 720,
                                                                    argv[2], argc == 4 ? argv[3] : "");
  std::fwrite(result.current_address.data(), 1, result.current_address.size(), stdout);
  std::fputs(result.navigate ? "\nnavigate\n" : "\nnone\n", stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
