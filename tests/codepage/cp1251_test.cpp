// The program's fixed texts are Windows-1251 bytes.
#include "codepage/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace kloverta {
namespace {

// Checks the conversions between Windows-1251, UTF-8 and UTF-16 against bytes written out by hand,
// which catches a mistake made alike in both directions that the round trip over single bytes
// would hide.
struct FixedText {
  std::string_view converted;
  std::string_view bytes;  // written out byte for byte
  std::string_view utf8;
};

class FixedTextTest : public ::testing::TestWithParam<FixedText> {};

TEST_P(FixedTextTest, HasTheWindows1251Bytes) {
  EXPECT_EQ(GetParam().converted, GetParam().bytes);
  EXPECT_EQ(Cp1251ToUtf8(GetParam().bytes), GetParam().utf8);
  EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), GetParam().bytes);
  EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(GetParam().bytes)), GetParam().bytes);
}

// Ё, ё and № lie outside the unbroken run 0xC0 to 0xFF that holds А to я, so a fixed offset cannot
// convert them.
INSTANTIATE_TEST_SUITE_P(
    Texts, FixedTextTest,
    ::testing::Values(FixedText{"квн"_w1251, "\xEA\xE2\xED", "квн"},
                      FixedText{"Видео HD 720p"_w1251, "\xC2\xE8\xE4\xE5\xEE HD 720p", "Видео HD 720p"},
                      FixedText{"Ёё№"_w1251, "\xA8\xB8\xB9", "Ёё№"}, FixedText{"ascii"_w1251, "ascii", "ascii"}));

TEST(Cp1251RoundTripTest, EveryByteButTheUnassignedOneSurvives) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;  // no character in the code page
    const std::string byte(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(byte)), byte);
    EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(byte)), byte);
  }
  // One question mark replaces a whole character, not each of its three UTF-8 bytes: six bytes in,
  // two out.
  EXPECT_EQ(Utf8ToCp1251("日本"), "??");  // outside the code page
}

}  // namespace
}  // namespace kloverta
