// Text operations on single-byte (Windows-1251) texts. Positions count from
// 1; an unset text is "". The rules at the edges (empty texts, starts before
// the first or past the last character, negative counts) are part of the
// contract: the page scan depends on each of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kloverta {

using Pos = std::int64_t;

// Position of the leftmost `pattern` in `text`; 0 when absent or when either is empty.
Pos Find(std::string_view text, std::string_view pattern);
// From `start` to the end; start <= 1 gives all, start past the end gives "".
std::string_view Mid(std::string_view text, Pos start);
// At most `count` characters from `start`; count < 0 counts as 0; start <= 1
// starts at the first character without shortening `count`.
std::string_view Mid(std::string_view text, Pos start, Pos count);
// Exactly `n` characters: cut, or padded with spaces; n <= 0 gives "".
std::string Fit(std::string_view text, Pos n);
Pos Length(std::string_view text);
// Every non-overlapping `old`, left to right, becomes `replacement`; inserted
// text is not searched again; an empty `old` changes nothing.
std::string Replace(std::string_view text, std::string_view old, std::string_view replacement);
bool Equal(std::string_view a, std::string_view b);

}  // namespace kloverta
