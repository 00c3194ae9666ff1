/*
 * Checks how LineReader cuts a file into lines. Contents are written to a temporary directory,
 * read back through ReadAll and compared with a list of lines. The table of small cases checks the
 * reader and the model reference::SplitLines against the same written answers. The large and
 * random files then rely on the model alone, so a change to the splitting rules must reach the
 * table, the model and the reader together.
 */
#include "finder/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/reference_scan.h"
#include "tests/support/temp_dir.h"

namespace kloverta {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Reads every line, checking that AtEnd turns true exactly after the last.
Lines ReadAll(const std::filesystem::path& file) {
  LineReader reader(file);
  Lines lines;
  std::string_view line;
  while (!reader.AtEnd()) {
    EXPECT_TRUE(reader.Next(line));
    // The text is copied because the result outlives the reader, which is local to this function.
    lines.emplace_back(line);
  }
  // One more call past the end must fail and leave the reader at its end.
  EXPECT_FALSE(reader.Next(line));
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

struct SplitCase {
  const char* name;
  // A std::string, so that a NUL can be part of the content; such rows need the s suffix, or the
  // literal would stop at the NUL.
  std::string bytes;
  Lines expected;
};

class LineReaderTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineReaderTest, SplitsAsTheRulesSay) {
  testing::TempDir dir;
  const auto file = dir.Write("page.html", GetParam().bytes);
  EXPECT_EQ(ReadAll(file), GetParam().expected);
  EXPECT_EQ(reference::SplitLines(GetParam().bytes), GetParam().expected) << "the model disagrees";
}

// LF, CR and NUL each end a line, and only CR directly followed by LF counts as one terminator. So
// "\n\n\r\n\r" splits as LF, LF, CRLF, CR and gives four empty lines. A terminator at the end of
// the file opens no further line, which is why "a\n" gives one line but "a\n\r" gives two.
INSTANTIATE_TEST_SUITE_P(
    Terminators, LineReaderTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"NoTerminator", "abc", {"abc"}}, SplitCase{"Lf", "a\nb\n", {"a", "b"}},
        SplitCase{"Cr", "a\rb\r", {"a", "b"}}, SplitCase{"CrLfIsOne", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"LfCrIsTwo", "a\n\rb", {"a", "", "b"}}, SplitCase{"CrCrIsTwo", "a\r\rb", {"a", "", "b"}},
        SplitCase{"CrLfLf", "a\r\n\nb", {"a", "", "b"}}, SplitCase{"NulEndsALine", "a\0b"s, {"a", "b"}},
        SplitCase{"NulThenLfIsTwo", "a\0\nb"s, {"a", "", "b"}}, SplitCase{"CrThenNulIsTwo", "a\r\0b"s, {"a", "", "b"}},
        SplitCase{"FinalLfAddsNoLine", "a\n", {"a"}}, SplitCase{"FinalCrEndsLastLine", "a\rb\r", {"a", "b"}},
        SplitCase{"FinalLfCr", "a\n\r", {"a", ""}}, SplitCase{"FinalNul", "a\0"s, {"a"}},
        SplitCase{"OnlyLf", "\n", {""}}, SplitCase{"OnlyCr", "\r", {""}}, SplitCase{"OnlyCrLf", "\r\n", {""}},
        SplitCase{"OnlyNul", "\0"s, {""}}, SplitCase{"EmptyLines", "\n\n\r\n\r", {"", "", "", ""}},
        SplitCase{"BytesUnchanged", "\xEF\xBB\xBF\xEA\xE2\xED\t \x7F\n", {"\xEF\xBB\xBF\xEA\xE2\xED\t \x7F"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReaderFileTest, FileThatDoesNotOpenIsAtItsEnd) {
  testing::TempDir dir;
  for (const auto& path : {dir.path() / "missing.html", dir.path()}) {
    SCOPED_TRACE(path.string());
    LineReader reader(path);
    // A preset value shows that a failed Next leaves the caller's view alone.
    std::string_view line = "untouched";
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(line, "untouched");
  }
}

TEST(LineReaderFileTest, OpensNonAsciiFileNames) {
  testing::TempDir dir;
  const auto file = dir.Write(std::filesystem::path(u8"Страница видео.html"), "a\r\nb");
  LineReader reader(file);
  EXPECT_TRUE(reader.is_open());
  EXPECT_EQ(ReadAll(file), (Lines{"a", "b"}));
}

// Lines longer than the read buffer, and terminators that fall on its edges.
TEST(LineReaderFileTest, LongLinesAndBufferEdges) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // With kMiB - 1 letters in front, the first terminator byte is at offset 1048575, the last of
  // the first MiB, and the byte after it opens the second.
  const std::vector<Case> cases = {
      {"ThreeMiBLine", std::string(3 * kMiB + 7, 'x') + "\nshort"},
      {"ThreeMiBLineNoTerminator", std::string(3 * kMiB + 1, 'y')},
      {"CrLfAcrossTheEdge", std::string(kMiB - 1, 'a') + "\r\nb"},
      {"LfCrAcrossTheEdge", std::string(kMiB - 1, 'a') + "\n\rb"},
      {"CrAtTheEdgeThenEnd", std::string(kMiB - 1, 'a') + "\r"},
      {"CrLfAtTheEdgeThenEnd", std::string(kMiB - 1, 'a') + "\r\n"},
      {"LongThenManyShort", std::string(2 * kMiB, 'z') + "\r\n" + std::string(kMiB, '\r')},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(dir.Write("page.html", c.bytes)), reference::SplitLines(c.bytes));
  }
}

TEST(LineReaderFileTest, AgreesWithTheModelOnRandomFiles) {
  testing::TempDir dir;
  std::mt19937 random(20240601);
  // Five of the eight characters are terminators, so short lines, empty lines and CRLF pairs come
  // up often.
  const std::string alphabet = "ab\n\r\r\n\0\xE0"s;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Around the buffer size now and then, so that edges are crossed.
    const std::size_t size = round % 4 == 0 ? (std::size_t{1} << 20) - 8 + random() % 16 : random() % 300;
    std::string bytes(size, 'a');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    EXPECT_EQ(ReadAll(dir.Write("page.html", bytes)), reference::SplitLines(bytes));
  }
}

}  // namespace
}  // namespace kloverta
