// Fast searches over page bytes: line terminators, and the scan's markers.
// Internal to the finder.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kloverta {

// True for the bytes that end a line: LF, CR and NUL.
constexpr bool IsTerminator(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The first terminator in [first, last), or last.
const char* FirstTerminator(const char* first, const char* last);
// The last terminator in [first, last), or nullptr.
const char* LastTerminator(const char* first, const char* last);

// Finds where any of four markers occurs, in one sweep over the text
// rather than one per marker. No marker may be empty.
class MarkerSearch {
 public:
  using Markers = std::array<std::string_view, 4>;
  struct Hit {
    std::size_t at;     // offset in the text; npos when none is left
    std::size_t which;  // index of the marker
  };

  explicit MarkerSearch(const Markers& markers);
  // The leftmost occurrence of any marker that starts in [from, limit).
  // The bytes of `text` past `limit` may be looked at, which lets a short
  // stretch be searched as fast as a long one.
  Hit Next(std::string_view text, std::size_t from, std::size_t limit = std::string_view::npos) const;
  std::size_t longest() const { return longest_; }

 private:
  bool MatchAt(const char* at, const char* end, std::size_t& which) const;

  Markers markers_;
  std::size_t longest_ = 0;
  // Each marker's first and last byte, repeated over a vector's width.
  alignas(16) char first_bytes_[4][16] = {};
  alignas(16) char last_bytes_[4][16] = {};
};

}  // namespace kloverta
