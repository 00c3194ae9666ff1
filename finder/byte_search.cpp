#include "finder/byte_search.h"

#include <algorithm>
#include <cstring>

#if defined(KLOVERTA_SSE2_CHECKED)
#include <emmintrin.h>
#endif

namespace kloverta {

#if defined(KLOVERTA_SSE2_CHECKED)
// The vector code below is built for SSE2 whatever the target; each entry
// into it is guarded by HasSse2, and realigns the stack, which a caller of
// Windows's 32-bit ABI may leave aligned to 4 bytes only.
#pragma GCC push_options
#pragma GCC target("sse2")
#define KLOVERTA_VECTOR_ENTRY __attribute__((force_align_arg_pointer))
#elif defined(__SSE2__)
#define KLOVERTA_VECTOR_ENTRY
#endif

#if defined(KLOVERTA_VECTOR_ENTRY)
namespace {

constexpr std::size_t kLanes = 16;

__m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Where both `head` holds a marker's first byte and `tail` its last.
__m128i Matches(__m128i head, __m128i first, const char* tail, __m128i last) {
  // For the marker "abc", tail is head moved on by 2, so a lane passes for "abc" and for "axc"
  // alike; MatchAt tells them apart.
  return _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(Load(tail), last));
}

}  // namespace

KLOVERTA_VECTOR_ENTRY bool MarkerSearch::VectorNext(const char* begin, const char* end, const char* stop,
                                                    const char*& at, Hit& hit) const {
  // A candidate is a position whose first byte and last byte both match one
  // marker; few positions in a page pass both tests.
  const __m128i first0 = Load(first_bytes_[0]), first1 = Load(first_bytes_[1]);
  const __m128i first2 = Load(first_bytes_[2]), first3 = Load(first_bytes_[3]);
  const __m128i last0 = Load(last_bytes_[0]), last1 = Load(last_bytes_[1]);
  const __m128i last2 = Load(last_bytes_[2]), last3 = Load(last_bytes_[3]);
  const std::size_t end0 = markers_[0].size() - 1, end1 = markers_[1].size() - 1;
  const std::size_t end2 = markers_[2].size() - 1, end3 = markers_[3].size() - 1;
  const auto candidates = [&](const char* from) {
    const __m128i head = Load(from);
    const __m128i hits01 =
        _mm_or_si128(Matches(head, first0, from + end0, last0), Matches(head, first1, from + end1, last1));
    const __m128i hits23 =
        _mm_or_si128(Matches(head, first2, from + end2, last2), Matches(head, first3, from + end3, last3));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hits01, hits23)));
  };
  // `at` may go up to end - reach with a full load for every marker, and
  // stays before `stop`: one bound, `until`, for both.
  const std::size_t reach = kLanes + longest_;
  const char* const until = static_cast<std::size_t>(end - at) >= reach ? std::min(end - reach + 1, stop) : at;
  std::size_t which = 0;
  while (at < until) {
    unsigned mask = 0;
    for (; at < until; at += kLanes) {  // the hot loop: no calls
      mask = candidates(at);
      if (mask != 0) break;
    }
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = at + __builtin_ctz(mask);
      if (candidate >= stop) {
        hit = {std::string_view::npos, 0};
        return true;
      }
      if (MatchAt(candidate, end, which)) {
        hit = {static_cast<std::size_t>(candidate - begin), which};
        return true;
      }
    }
    if (at < until) at += kLanes;
  }
  return false;
}
#endif

#if defined(KLOVERTA_SSE2_CHECKED)
KLOVERTA_VECTOR_ENTRY const char* FirstTerminatorSse2(const char* first, const char* last) {
  for (; last - first >= 16; first += 16) {
    const __m128i bytes = Load(first);
    const __m128i lf = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
    const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lf, cr), nul)));
    if (mask != 0) return first + __builtin_ctz(mask);
  }
  return std::find_if(first, last, IsTerminator);
}
#pragma GCC pop_options

bool HasSse2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return has;
}
#endif

MarkerSearch::MarkerSearch(const Markers& markers) : markers_(markers) {
  for (std::size_t m = 0; m < markers_.size(); ++m) {
    longest_ = std::max(longest_, markers_[m].size());
    // One byte repeated over the array lets a single load compare it with every lane. Markers must
    // not be empty: front and back need a byte, and VectorNext subtracts 1 from the size.
    std::fill(std::begin(first_bytes_[m]), std::end(first_bytes_[m]), markers_[m].front());
    std::fill(std::begin(last_bytes_[m]), std::end(last_bytes_[m]), markers_[m].back());
  }
}

// Where several markers match at one place, the lowest index wins. The length test comes first, as
// it keeps both reads before end; `which` is written only on a match.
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

// `limit` bounds where a marker may start, not where it ends: one that starts just before it may
// run on to the end of the text. Both offsets are clamped to the text, so a `from` beyond it finds
// nothing.
MarkerSearch::Hit MarkerSearch::Next(std::string_view text, std::size_t from, std::size_t limit) const {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const stop = begin + std::min(limit, text.size());
  const char* at = begin + std::min(from, text.size());
  Hit hit{std::string_view::npos, 0};
#if defined(__SSE2__)
  if (VectorNext(begin, end, stop, at, hit)) return hit;
#elif defined(KLOVERTA_SSE2_CHECKED)
  if (HasSse2() && VectorNext(begin, end, stop, at, hit)) return hit;
#endif
  for (; at < stop; ++at) {
    if (MatchAt(at, end, hit.which)) return {static_cast<std::size_t>(at - begin), hit.which};
  }
  return {std::string_view::npos, 0};
}

}  // namespace kloverta
