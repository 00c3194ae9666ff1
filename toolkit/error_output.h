// The program's own lines on its error output, for whoever started it from a
// terminal: every one of them begins with the program's name.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kloverta {

// Writes "kloverta: <utf8>" and the line's end at once. `utf8` is UTF-8, as
// a terminal reads it, without the program's name or the line's end.
inline void WriteErrorLine(std::string_view utf8) {
  const std::string line = "kloverta: " + std::string(utf8) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kloverta
