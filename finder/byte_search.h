// Fast searches over page bytes: line terminators, and the scan's markers.
// Internal to the finder.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
// A 32-bit x86 build (the Windows program) may run on a processor without
// SSE2, so its compiler does not assume it: the vector searches are built
// for SSE2 all the same and taken where the processor has it. Without them
// a page is searched several times slower.
#define KLOVERTA_SSE2_CHECKED 1
#endif

namespace kloverta {

// True for the bytes that end a line: LF, CR and NUL.
constexpr bool IsTerminator(char c) { return c == '\n' || c == '\r' || c == '\0'; }

#if defined(__SSE2__)
// One bit per byte of the 16 at `at` that is a terminator.
inline unsigned TerminatorMask(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i lf = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
  const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
  const __m128i nul = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lf, cr), nul)));
}
#endif

#if defined(KLOVERTA_SSE2_CHECKED)
bool HasSse2();
// FirstTerminator, sixteen bytes at a time; only where HasSse2().
const char* FirstTerminatorSse2(const char* first, const char* last);
#endif

// The first terminator in [first, last), or last. Inline: lines are often
// a few bytes long, and this is then most of the work of reading one.
inline const char* FirstTerminator(const char* first, const char* last) {
#if defined(__SSE2__)
  // Where SSE2 is there (every x86-64), sixteen bytes are tested at a time.
  for (; last - first >= 16; first += 16) {
    if (const unsigned mask = TerminatorMask(first)) return first + __builtin_ctz(mask);
  }
#elif defined(KLOVERTA_SSE2_CHECKED)
  if (last - first >= 16 && HasSse2()) return FirstTerminatorSse2(first, last);
#endif
  return std::find_if(first, last, IsTerminator);
}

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
  // The vector part of Next: true with `hit` set when it has the answer,
  // false with `at` moved on to where the plain search takes over. Out of
  // line only where it is built for SSE2 apart from its caller; elsewhere
  // it is inlined into Next (in byte_search.cpp), since a call per search
  // made a page of short marker lines 8 % slower.
#if defined(KLOVERTA_SSE2_CHECKED)
  bool VectorNext(const char* begin, const char* end, const char* stop, const char*& at, Hit& hit) const;
#else
  inline bool VectorNext(const char* begin, const char* end, const char* stop, const char*& at, Hit& hit) const;
#endif

  Markers markers_;
  std::size_t longest_ = 0;
  // Each marker's first and last byte, repeated over a vector's width.
  alignas(16) char first_bytes_[4][16] = {};
  alignas(16) char last_bytes_[4][16] = {};
};

}  // namespace kloverta
