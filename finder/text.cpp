/*
 * Provides one-based text operations over views, and builds new strings where a view will not do.
 * Find reports a miss as 0, so a caller must test for 0 before using the result as a position. Mid
 * clamps its start and count, so its substr calls stay in range. Fit and Replace reserve their
 * room first and hand that buffer to PreferHugePages before filling it.
 */
#include "finder/text.h"

#include <algorithm>
#include <stdexcept>

#include "finder/huge_pages.h"

namespace kloverta {

Pos Find(std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty()) return 0;
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<Pos>(at) + 1;
}

std::string_view Mid(std::string_view text, Pos start) {
  if (start <= 1) return text;
  if (start > Length(text)) return {};
  return text.substr(static_cast<std::size_t>(start - 1));
}

std::string_view Mid(std::string_view text, Pos start, Pos count) {
  if (count <= 0) return {};
  start = std::max<Pos>(start, 1);
  if (start > Length(text)) return {};
  // With 5 characters, start 4 and count 10, available is 5 - 4 + 1 = 2, so the last two
  // characters come back.
  const Pos available = Length(text) - start + 1;
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(std::min(count, available)));
}

std::string Fit(std::string_view text, Pos n) {
  if (n <= 0) return {};
  std::string fitted;
  // Checked here, where a 64-bit count would otherwise be cut to a 32-bit size.
  if (static_cast<std::uint64_t>(n) > fitted.max_size()) throw std::length_error("Fit: longer than a text can be");
  fitted.reserve(static_cast<std::size_t>(n));
  PreferHugePages(fitted.data(), fitted.capacity());
  fitted.append(Mid(text, 1, n));
  fitted.resize(static_cast<std::size_t>(n), ' ');
  return fitted;
}

Pos Length(std::string_view text) { return static_cast<Pos>(text.size()); }

std::string Replace(std::string_view text, std::string_view old, std::string_view replacement) {
  if (old.empty()) return std::string(text);
  std::string out;
  // A starting size only: a replacement longer than `old` can make the result outgrow it.
  out.reserve(text.size());
  PreferHugePages(out.data(), out.capacity());
  std::size_t from = 0;
  for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + old.size();
  }
  out.append(text.substr(from));
  return out;
}

bool Equal(std::string_view a, std::string_view b) { return a == b; }

}  // namespace kloverta
