#include "finder/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kloverta {
namespace {

using namespace std::string_view_literals;

constexpr Pos kHuge = std::numeric_limits<Pos>::max() / 2;

struct FindCase {
  std::string_view text, pattern;
  Pos expected;
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, GivesLeftmostPositionOrZero) {
  EXPECT_EQ(Find(GetParam().text, GetParam().pattern), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, FindTest,
                         ::testing::Values(FindCase{"abcabc", "abc", 1},                   // leftmost, counting from 1
                                           FindCase{"xabcabc", "bc", 3},                   //
                                           FindCase{"abc", "c", 3},                        // at the very end
                                           FindCase{"abc", "abc", 1},                      // the whole text
                                           FindCase{"abc", "abcd", 0},                     // longer than the text
                                           FindCase{"abc", "x", 0},                        // absent
                                           FindCase{"", "a", 0},                           // empty text
                                           FindCase{"abc", "", 0},                         // empty pattern
                                           FindCase{"", "", 0},                            // both empty
                                           FindCase{"ABC", "b", 0},                        // case-sensitive
                                           FindCase{"aaa", "aa", 1},                       // overlapping occurrences
                                           FindCase{"a\0bc"sv, "bc", 3},                   // a NUL is an ordinary byte
                                           FindCase{"\xEA\xE2\xED\xC2"sv, "\xE2"sv, 2}));  // high bytes, byte for byte

struct MidCase {
  std::string_view text;
  Pos start;
  std::string_view expected;
};

class MidToEndTest : public ::testing::TestWithParam<MidCase> {};

TEST_P(MidToEndTest, TakesFromStartToTheEnd) { EXPECT_EQ(Mid(GetParam().text, GetParam().start), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rules, MidToEndTest,
                         ::testing::Values(MidCase{"abcdef", 3, "cdef"},     //
                                           MidCase{"abcdef", 1, "abcdef"},   // start 1: all
                                           MidCase{"abcdef", 0, "abcdef"},   // start below 1: all
                                           MidCase{"abcdef", -5, "abcdef"},  //
                                           MidCase{"abcdef", 6, "f"},        // last character
                                           MidCase{"abcdef", 7, ""},         // just past the end
                                           MidCase{"abcdef", kHuge, ""},     // far past the end
                                           MidCase{"", 1, ""},               // empty text
                                           MidCase{"", 0, ""}));

struct MidCountCase {
  std::string_view text;
  Pos start, count;
  std::string_view expected;
};

class MidCountTest : public ::testing::TestWithParam<MidCountCase> {};

TEST_P(MidCountTest, TakesAtMostCount) {
  EXPECT_EQ(Mid(GetParam().text, GetParam().start, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, MidCountTest,
                         ::testing::Values(MidCountCase{"abcdef", 2, 3, "bcd"},   //
                                           MidCountCase{"abcdef", 1, 2, "ab"},    //
                                           MidCountCase{"abcdef", 0, 2, "ab"},    // start below 1 keeps the full count
                                           MidCountCase{"abcdef", -3, 2, "ab"},   //
                                           MidCountCase{"abcdef", 4, 10, "def"},  // stops at the end of the text
                                           MidCountCase{"abcdef", 4, kHuge, "def"},  //
                                           MidCountCase{"abcdef", 6, 1, "f"},        //
                                           MidCountCase{"abcdef", 7, 1, ""},         // start past the end
                                           MidCountCase{"abcdef", kHuge, 1, ""},     //
                                           MidCountCase{"abcdef", 2, 0, ""},         // count 0
                                           MidCountCase{"abcdef", 2, -1, ""},        // negative count counts as 0
                                           MidCountCase{"abcdef", 0, -1, ""},        //
                                           MidCountCase{"", 1, 5, ""}));             // empty text

struct FitCase {
  std::string_view text;
  Pos n;
  std::string_view expected;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, GivesExactlyNCharacters) { EXPECT_EQ(Fit(GetParam().text, GetParam().n), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rules, FitTest,
                         ::testing::Values(FitCase{"abcdef", 3, "abc"},     // cut
                                           FitCase{"abcdef", 6, "abcdef"},  // exact
                                           FitCase{"abc", 5, "abc  "},      // padded with spaces
                                           FitCase{"", 5, "     "},         // empty text: all spaces
                                           FitCase{"abc", 0, ""},           // n 0
                                           FitCase{"abc", -4, ""},          // n below 0
                                           FitCase{"", -1, ""},             //
                                           FitCase{"a\tb", 4, "a\tb "}));   // tabs are kept, only spaces pad

TEST(LengthTest, CountsBytes) {
  EXPECT_EQ(Length(""), 0);
  EXPECT_EQ(Length("abc"), 3);
  EXPECT_EQ(Length("a\0b"sv), 3);
  EXPECT_EQ(Length("\xEA\xE2\xED"), 3);  // one byte, one character
}

struct ReplaceCase {
  std::string_view text, old, replacement, expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesEveryOccurrenceOnce) {
  EXPECT_EQ(Replace(GetParam().text, GetParam().old, GetParam().replacement), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReplaceTest,
    ::testing::Values(ReplaceCase{"a/thumbnails/b/thumbnails", "thumbnails", "videos", "a/videos/b/videos"},
                      ReplaceCase{"aaaa", "aa", "b", "bb"},                        // left to right, no overlap
                      ReplaceCase{"aaa", "aa", "b", "ba"},                         //
                      ReplaceCase{"ab", "a", "aa", "aab"},                         // inserted text not searched again
                      ReplaceCase{"abab", "ab", "abab", "abababab"},               //
                      ReplaceCase{"xx", "x", "", ""},                              // replacement may be empty
                      ReplaceCase{"abc", "", "zz", "abc"},                         // empty old: unchanged
                      ReplaceCase{"Thumbnails", "thumbnails", "v", "Thumbnails"},  // case-sensitive
                      ReplaceCase{"", "a", "b", ""},                               // empty text
                      ReplaceCase{"abc", "abcd", "x", "abc"}));                    // old longer than text

// A count past what a text can hold is refused, never cut to the size type
// (on 32 bits, 2^32 + 5 would otherwise give 5 characters).
TEST(FitLimitTest, RefusesCountsPastTheLargestText) {
  if constexpr (sizeof(std::size_t) > 4) GTEST_SKIP() << "only a 32-bit size can cut a count";
  EXPECT_THROW(Fit("abc", (Pos{1} << 32) + 5), std::length_error);
}

TEST(EqualTest, ComparesWholeTextsByteForByte) {
  EXPECT_TRUE(Equal("", ""));
  EXPECT_TRUE(Equal("0", "0"));
  EXPECT_FALSE(Equal("0", "0 "));
  EXPECT_FALSE(Equal("0", ""));
  EXPECT_FALSE(Equal("a", "A"));
  EXPECT_FALSE(Equal("a\0"sv, "a"));
}

}  // namespace
}  // namespace kloverta
