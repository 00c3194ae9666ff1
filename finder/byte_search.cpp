#include "finder/byte_search.h"

#include <algorithm>
#include <cstring>

namespace kloverta {

#if defined(__SSE2__)
namespace {

constexpr std::size_t kLanes = 16;

__m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

}  // namespace
#endif

MarkerSearch::MarkerSearch(const Markers& markers) : markers_(markers) {
  for (std::size_t m = 0; m < markers_.size(); ++m) {
    longest_ = std::max(longest_, markers_[m].size());
    std::fill(std::begin(first_bytes_[m]), std::end(first_bytes_[m]), markers_[m].front());
    std::fill(std::begin(last_bytes_[m]), std::end(last_bytes_[m]), markers_[m].back());
  }
}

bool MarkerSearch::MatchAt(const char* at, const char* end, std::size_t& which) const {
  for (std::size_t m = 0; m < markers_.size(); ++m) {
    const std::string_view marker = markers_[m];
    if (static_cast<std::size_t>(end - at) >= marker.size() && at[0] == marker[0] &&
        std::memcmp(at, marker.data(), marker.size()) == 0) {
      which = m;
      return true;
    }
  }
  return false;
}

MarkerSearch::Hit MarkerSearch::Next(std::string_view text, std::size_t from, std::size_t limit) const {
  constexpr Hit kNoHit = {std::string_view::npos, 0};
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const stop = begin + std::min(limit, text.size());
  const char* at = begin + std::min(from, text.size());
  std::size_t which = 0;
#if defined(__SSE2__)
  // A candidate is a position whose first byte and last byte both match one
  // marker; few positions in a page pass both tests.
  const auto first_byte = [&](std::size_t m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(first_bytes_[m])); };
  const auto last_byte = [&](std::size_t m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(last_bytes_[m])); };
  const __m128i first0 = first_byte(0), first1 = first_byte(1), first2 = first_byte(2), first3 = first_byte(3);
  const __m128i last0 = last_byte(0), last1 = last_byte(1), last2 = last_byte(2), last3 = last_byte(3);
  const std::size_t end0 = markers_[0].size() - 1, end1 = markers_[1].size() - 1;
  const std::size_t end2 = markers_[2].size() - 1, end3 = markers_[3].size() - 1;
  const auto matches = [](__m128i head, __m128i first, const char* tail, __m128i last) {
    return _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(Load(tail), last));
  };
  const auto candidates = [&](const char* from) {
    const __m128i head = Load(from);
    const __m128i hits01 = _mm_or_si128(matches(head, first0, from + end0, last0), matches(head, first1, from + end1, last1));
    const __m128i hits23 = _mm_or_si128(matches(head, first2, from + end2, last2), matches(head, first3, from + end3, last3));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hits01, hits23)));
  };
  // `at` may go up to `last` with a full load for every marker.
  const std::size_t reach = kLanes + longest_;
  const char* const last = static_cast<std::size_t>(end - at) >= reach ? end - reach : nullptr;
  while (last && at <= last && at < stop) {
    unsigned mask = 0;
    for (; at <= last && at < stop; at += kLanes) {  // the hot loop: no calls, so nothing spilled
      mask = candidates(at);
      if (mask != 0) break;
    }
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = at + __builtin_ctz(mask);
      if (candidate >= stop) return kNoHit;
      if (MatchAt(candidate, end, which)) return {static_cast<std::size_t>(candidate - begin), which};
    }
    if (at <= last && at < stop) at += kLanes;
  }
#endif
  for (; at < stop; ++at) {
    if (MatchAt(at, end, which)) return {static_cast<std::size_t>(at - begin), which};
  }
  return kNoHit;
}

}  // namespace kloverta
