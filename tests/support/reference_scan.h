// Plain models of the page's lines and of the page scan, written to be read
// against the rules rather than to be fast. The tests and the fuzzers check
// the real code against them.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "finder/page_scan.h"

namespace kloverta {

// Readable failure messages in the tests.
inline void PrintTo(const ScanResult& result, std::ostream* os) {
  *os << "{\"" << result.current_address << "\", " << (result.navigate ? "navigate" : "none") << "}";
}

}  // namespace kloverta

namespace kloverta::reference {

// The lines of `bytes`, one byte at a time.
std::vector<std::string> SplitLines(std::string_view bytes);

// The whole scan: every line read, every step done as written, the address
// concatenated anew after every line.
ScanResult ScanPage(int requested_quality, const std::filesystem::path& page, std::string_view current_address);

}  // namespace kloverta::reference
