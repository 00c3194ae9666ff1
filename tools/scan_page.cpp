// scan-page QUALITY PAGE_FILE [ADDRESS]: runs the page scan on a saved page
// and prints the address it builds and whether the browser would open it.
// Exits with 0, with 1 when the page could not be read to its end (the
// result printed is then that of a failed download) or the result could not
// be written, and with 2 on wrong arguments.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "finder/page_scan.h"
#include "finder/web_address.h"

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

int Fail(const char* message) {
  std::fputs(message, stderr);
  return 1;
}

int Scan(int quality, const char* page, const char* address) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // the address goes out byte for byte
#endif
  // The view opens only a web address; keeping the address's first bytes is
  // enough to tell, as a longer one is never opened.
  std::string head;
  std::size_t length = 0;
  const kloverta::WrittenScan scan = kloverta::ScanFetchedPageInto(quality, page, address, [&](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    length += piece.size();
    if (head.size() <= kloverta::kMaxWebAddressLength) {
      head.append(piece.substr(0, kloverta::kMaxWebAddressLength + 1 - head.size()));
    }
  });
  const bool navigate = scan.navigate && length <= kloverta::kMaxWebAddressLength && kloverta::IsWebAddress(head);
  std::fputs(navigate ? "\nnavigate\n" : "\nnone\n", stdout);
  // A full disk or a closed pipe shows at the latest when the output is
  // closed.
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (std::fclose(stdout) != 0 || !written) return Fail("scan-page: the result could not be written\n");
  if (scan.read_error) return Fail("scan-page: read error: the page counts as a failed download\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int quality = 0;
  if ((argc != 3 && argc != 4) || !ParseQuality(argv[1], quality)) {
    std::fputs("usage: scan-page QUALITY PAGE_FILE [ADDRESS]  (QUALITY: 0, 480 or 720)\n", stderr);
    return 2;
  }
  try {
    return Scan(quality, argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::bad_alloc&) {
    return Fail("scan-page: out of memory\n");
  }
}
