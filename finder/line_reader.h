// Reads a file line by line, bytes unchanged.
//
// A line ends at LF, CR, or CR LF (one terminator); LF CR is two terminators
// with an empty line between. A NUL byte ends a line and is dropped. A final
// terminator adds no empty line. Lines have no length limit; memory stays
// bounded by the longest line, never by the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace kloverta {

class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& file);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool is_open() const;
  // True once every byte has been consumed (and when the file is not open).
  bool AtEnd();
  // The next line; the view stays valid until the next call. False at the
  // end, and at a read error.
  bool Next(std::string_view& line);
  // Whether a read error ended the lines: those read were then not all.
  bool failed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kloverta
