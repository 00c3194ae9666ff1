// scan-page QUALITY PAGE_FILE [ADDRESS]: runs the page scan on a saved page
// and prints the address it builds and whether the browser would open it.
#include <cstdio>
#include <string>
#include <string_view>

#include "finder/page_scan.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool ParseQuality(std::string_view text, int& quality) {
  for (int known : {kloverta::kQualityAuto, kloverta::kQuality480, kloverta::kQuality720}) {
    if (text == std::to_string(known)) {
      quality = known;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int quality = 0;
  if ((argc != 3 && argc != 4) || !ParseQuality(argv[1], quality)) {
    std::fputs("usage: scan-page QUALITY PAGE_FILE [ADDRESS]  (QUALITY: 0, 480 or 720)\n", stderr);
    return 2;
  }
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the address goes out byte for byte
#endif
  const bool navigate = kloverta::ScanFetchedPageInto(quality, argv[2], argc == 4 ? argv[3] : "",
                                                      [](std::string_view piece) {
                                                        std::fwrite(piece.data(), 1, piece.size(), stdout);
                                                      });
  std::fputs(navigate ? "\nnavigate\n" : "\nnone\n", stdout);
  std::fflush(stdout);
  return 0;
}
