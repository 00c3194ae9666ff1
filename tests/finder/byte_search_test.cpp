// The vectorised searches against plain loops, around the vector width.
#include "finder/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kloverta {
namespace {

// No marker is a prefix of another, so at most one can match at a given offset and their order
// only sets the index reported in which.
constexpr MarkerSearch::Markers kMarkers = {"playerContainerHTML", "vtag", "no_flv", "vkid"};

// The limit bounds where a marker may start, not where it ends: in "xvtag" with limit 2 the result
// is {1, 1}, although the match runs on to offset 5.
MarkerSearch::Hit PlainNext(std::string_view text, std::size_t from, std::size_t limit) {
  for (std::size_t at = from; at < std::min(limit, text.size()); ++at) {
    for (std::size_t m = 0; m < kMarkers.size(); ++m) {
      if (text.substr(at).starts_with(kMarkers[m])) return {at, m};
    }
  }
  return {std::string_view::npos, 0};
}

// Near misses such as "vta" can join with a following "g" into a real marker, so matches also
// arise across pieces. The size is a minimum, as the last piece may overshoot it.
std::string RandomText(std::mt19937& random, std::size_t size) {
  static const std::string pieces[] = {"vtag",
                                       "vta",
                                       "vkid",
                                       "no_flv",
                                       "no_fl",
                                       "playerContainerHTML",
                                       "playerContainerHTM",
                                       "v",
                                       "g",
                                       "\n",
                                       "\r",
                                       std::string(1, '\0'),
                                       "xyz"};
  std::string text;
  while (text.size() < size) text += pieces[random() % std::size(pieces)];
  return text;
}

TEST(MarkerSearchTest, AgreesWithAPlainSearch) {
  const MarkerSearch search(kMarkers);
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random, random() % 120);
    // The range reaches one past the end of the text, and the + 2 keeps the divisor above zero
    // when the text is empty.
    const std::size_t from = random() % (text.size() + 2);
    const std::size_t limit = round % 3 == 0 ? std::string_view::npos : random() % (text.size() + 2);
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(text) << " from " << from << " limit " << limit);
    const MarkerSearch::Hit expected = PlainNext(text, from, limit);
    const MarkerSearch::Hit hit = search.Next(text, from, limit);
    ASSERT_EQ(hit.at, expected.at);
    // On a miss only the position counts; which has no meaning then.
    if (hit.at != std::string_view::npos) {
      ASSERT_EQ(hit.which, expected.which);
    }
  }
}

TEST(TerminatorSearchTest, AgreesWithAPlainSearch) {
  std::mt19937 random(12);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 80, 'a');
    // The literal holds three characters with its closing NUL, so index 2 is in range.
    for (char& c : text) c = random() % 12 == 0 ? "\n\r"[random() % 3] : 'a';  // NUL as the third
    const char* first = text.data();
    const char* last = text.data() + text.size();
    SCOPED_TRACE(::testing::PrintToString(text));
    const char* forward = first;
    while (forward != last && !IsTerminator(*forward)) ++forward;
    // These are pointers, so positions are compared, and last stands for no terminator found.
    ASSERT_EQ(FirstTerminator(first, last), forward);
  }
}

}  // namespace
}  // namespace kloverta
