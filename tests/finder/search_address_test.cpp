/*
 * Checks the two steps that turn typed words into a search address: TrimSpaces cuts the ends, and
 * SearchAddress sets the result between a fixed head and tail. The tables test each step alone,
 * and the last test chains them in that order. Neither step escapes or converts anything, so
 * Cyrillic words go through as single CP1251 bytes.
 */
#include "finder/search_address.h"

#include <gtest/gtest.h>

#include <string>

#include "codepage/cp1251.h"

namespace kloverta {
namespace {

struct TrimCase {
  std::string_view words, expected;
};

class TrimSpacesTest : public ::testing::TestWithParam<TrimCase> {};

// Only the space character counts: a tab stops the trimming, so " \t " becomes "\t" and not an
// empty text.
TEST_P(TrimSpacesTest, RemovesSpacesAtBothEndsOnly) { EXPECT_EQ(TrimSpaces(GetParam().words), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rules, TrimSpacesTest,
                         ::testing::Values(TrimCase{"  a b  ", "a b"},          // inner spaces stay
                                           TrimCase{"abc", "abc"},              //
                                           TrimCase{"", ""},                    //
                                           TrimCase{"    ", ""},                // all spaces
                                           TrimCase{"\tab ", "\tab"},           // a leading tab stays
                                           TrimCase{" ab\t", "ab\t"},           // a trailing tab stays
                                           TrimCase{" \t ", "\t"},              //
                                           TrimCase{"\xA0x\xA0", "\xA0x\xA0"},  // no-break space is not a space
                                           TrimCase{" \xEA\xE2\xED ", "\xEA\xE2\xED"}));

// The q parameter in this head is constant and does not follow the words; they go in once,
// directly after the last "=".
const std::string kHead = "http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bnoiphone%5D=1&c%5Bq%5D=";
const std::string kTail = "&c%5Bsection%5D=video&ra=1";

struct AddressCase {
  std::string words;
};

class SearchAddressTest : public ::testing::TestWithParam<AddressCase> {};

// The cases include "&", "#" and "%20", which would come out changed if any escaping were added.
TEST_P(SearchAddressTest, InsertsTheWordsUnchanged) {
  EXPECT_EQ(SearchAddress(GetParam().words), kHead + GetParam().words + kTail);
}

INSTANTIATE_TEST_SUITE_P(Words, SearchAddressTest,
                         ::testing::Values(AddressCase{""},                             // empty field
                                           AddressCase{"cats"},                         //
                                           AddressCase{"two  words"},                   // inner spaces unescaped
                                           AddressCase{std::string("квн 2010"_w1251)},  // Cyrillic bytes as they are
                                           AddressCase{"a&b#c%20?"},                    // no escaping of any kind
                                           AddressCase{"\tx"}));

// Spells the address out instead of joining kHead and kTail, so that a wrong edit to those
// constants cannot hide here. Three spaces trim to nothing, and the tail follows the head
// directly.
TEST(SearchAddressFixedTest, EmptySearchAfterTrim) {
  EXPECT_EQ(SearchAddress(TrimSpaces("   ")),
            "http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bnoiphone%5D=1&c%5Bq%5D="
            "&c%5Bsection%5D=video&ra=1");
  EXPECT_EQ(site_host, "vk.com");
}

}  // namespace
}  // namespace kloverta
