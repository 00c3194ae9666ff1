// The line reader against the byte-at-a-time model.
#include <cstdlib>
#include <string>
#include <vector>

#include "finder/line_reader.h"
#include "fuzz/fuzz_file.h"
#include "tests/support/reference_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = kloverta::fuzz::WriteInput(data, size);
  const std::vector<std::string> expected =
      kloverta::reference::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  kloverta::LineReader reader(file);
  std::size_t i = 0;
  std::string_view line;
  while (!reader.AtEnd()) {
    // AtEnd must agree with the model: a promised line that cannot be read, or one beyond or
    // unlike the expected lines, aborts.
    if (!reader.Next(line) || i >= expected.size() || line != expected[i]) std::abort();
    ++i;
  }
  // Catches too few lines, and a read at the end that succeeds or a reader that reports failure.
  if (i != expected.size() || reader.Next(line) || reader.failed()) std::abort();
  return 0;
}
