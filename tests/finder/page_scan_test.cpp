#include "finder/page_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "finder/byte_stream.h"
#include "tests/support/reference_scan.h"
#include "tests/support/temp_dir.h"

namespace kloverta {
namespace {

using namespace std::string_literals;

// Pieces of a video page as the scan sees them. The value after each marker
// starts at the offset the scan reads from.
std::string Player(const std::string& tail) { return "<div>playerContainerHTML\":" + tail; }
// The value is left without a closing quote. The first pass takes up to 10 characters of it and
// the second up to 13, so "0123456789abcdefg" gives "0123456789" and then "0123456789abc".
std::string Tag(const std::string& value) { return "\"vtag\":\"" + value; }
// The flag matters when the quality is 0: "0" selects .360.mp4 and "1" selects .240.mp4, while
// another value leaves the address as it stands.
std::string NoFlv(const std::string& flag) { return "\"no_flv\":" + flag + ","; }
// The closing quote is up to the caller, because the scan takes the id up to that quote. Without
// one the id is empty, yet the marker still causes an .flv address to be built.
std::string Vkid(const std::string& id) { return "\"vkid\":\"" + id; }

// A tail whose shortened form (the last 10 characters dropped) is `kept`.
std::string TailKeeping(const std::string& kept) { return kept + "0123456789"; }

const std::string kMp4Tail = TailKeeping("http://cs1.vk.me/u1/video/abc.jpg");  // base "http://cs1.vk.me/u1/video/"
// This tail has no "video/" in it, so the first pass takes only "http:" as its base. With a tag of
// 10 characters and ".720.mp4" that makes 5 + 10 + 8 = 23 characters, short enough to lead into
// the second pass.
const std::string kThumbTail = TailKeeping("http://cs12.vk.me/u5/thumbnails/x.jpg");
// Above the limit of 25, so if the first pass leaves this address in place it is opened as it is
// and no second pass follows.
const std::string kPageAddress = "http://vk.com/video12345_678";  // 28 characters
// Below the limit of 25, so if it is left in place the second pass runs, and without a vkid it
// comes back unchanged and is not opened.
const std::string kShortAddress = "http://vk.com/v1";             // 16 characters

struct ScanCase {
  const char* name;
  int quality;
  std::string page;  // the file's bytes; "<missing>" for no file
  std::string address_before;
  ScanResult expected;
  std::filesystem::path file = "Temp.html";
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class PageScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(PageScanTest, BuildsTheAddress) {
  const ScanCase& c = GetParam();
  testing::TempDir dir;
  const auto page = c.page == "<missing>" ? dir.path() / c.file : dir.Write(c.file, c.page);
  EXPECT_EQ(ScanFetchedPage(c.quality, page, c.address_before), c.expected);
  EXPECT_EQ(reference::ScanPage(c.quality, page, c.address_before), c.expected) << "the model disagrees";
}

INSTANTIATE_TEST_SUITE_P(
    FirstPass, PageScanTest,
    ::testing::Values(
        ScanCase{"Mp4At720",
                 720,
                 Player(kMp4Tail) + "\n" + Tag("abcdef0123456789") + "\n",
                 kPageAddress,
                 {"http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true}},
        ScanCase{"Mp4At480",
                 480,
                 Player(kMp4Tail) + "\r" + Tag("abcdef0123456789") + "\r",
                 "",
                 {"http://cs1.vk.me/u1/video/abcdef0123.480.mp4", true}},
        ScanCase{"Flag0Gives360",
                 0,
                 Player(kMp4Tail) + "\r\n" + Tag("abcdef0123456789") + NoFlv("0"),
                 "",
                 {"http://cs1.vk.me/u1/video/abcdef0123.360.mp4", true}},
        ScanCase{"Flag1Gives240",
                 0,
                 NoFlv("1") + "\n" + Player(kMp4Tail) + "\n" + Tag("abcdef0123456789"),
                 "",
                 {"http://cs1.vk.me/u1/video/abcdef0123.240.mp4", true}},
        ScanCase{"OtherFlagKeepsPageAddress",
                 0,
                 Player(kMp4Tail) + "\n" + Tag("abcdef0123456789") + NoFlv("2"),
                 kPageAddress,
                 {kPageAddress, true}},
        ScanCase{"NoFlagKeepsPageAddress",
                 0,
                 Player(kMp4Tail) + "\n" + Tag("abcdef0123456789"),
                 kPageAddress,
                 {kPageAddress, true}},
        // The first line holding only the flag assembles from empty values;
        // the last line read decides.
        ScanCase{"FlagBeforeOtherMarkers",
                 0,
                 NoFlv("0") + "\n<p>\n" + Player(kMp4Tail) + "\n" + Tag("abcdefghijklmn"),
                 "",
                 {"http://cs1.vk.me/u1/video/abcdefghij.360.mp4", true}},
        ScanCase{"FlagAloneGivesShortText", 0, "<p>\n" + NoFlv("1") + "\n<p>\n", kPageAddress, {".240.mp4", false}},
        // Once the flag is neither 0 nor 1 the address stays as last assembled.
        ScanCase{"FlagChangedLater",
                 0,
                 Player(TailKeeping("http://a/video/1")) + Tag("TTTTTTTTTTTT") + NoFlv("0") + "\n" +
                     Player(TailKeeping("http://bb/video/2")) + "\n" + NoFlv("x") + "\n" +
                     Player(TailKeeping("http://ccc/video/3")) + "\n",
                 "",
                 {"http://bb/video/TTTTTTTTTT.360.mp4", true}},
        ScanCase{"LastValuesWin",
                 720,
                 Player(TailKeeping("http://a/video/1")) + "\n" + Tag("1111111111") + "\n" +
                     Player(TailKeeping("http://bb/video/2")) + "\n" + Tag("2222222222") + "\n<p>\n",
                 "",
                 {"http://bb/video/2222222222.720.mp4", true}},
        ScanCase{"OnlyFirstOccurrenceInALine",
                 720,
                 Player(TailKeeping("http://a/video/1")) + "\n" + Tag("AAAAAAAAAAAA") + Tag("BBBBBBBBBBBB"),
                 "",
                 {"http://a/video/AAAAAAAAAA.720.mp4", true}},
        // Markers in any order within one line; the tail runs to its end.
        ScanCase{"AllMarkersInOneLine",
                 0,
                 NoFlv("0") + Tag("0123456789xx") + Player(TailKeeping("http://e/video/f")),
                 "",
                 {"http://e/video/0123456789.360.mp4", true}},
        ScanCase{"CutsAtTheFirstVideoFolder",
                 720,
                 Player(TailKeeping("http://a/video/b/video/c")) + "\n" + Tag("0123456789"),
                 "",
                 {"http://a/video/0123456789.720.mp4", true}},
        ScanCase{"NoMarkersAt720", 720, "<html>\n<body>\n", kPageAddress, {".720.mp4", false}},
        ScanCase{"NoMarkersAt480", 480, "<html>", kPageAddress, {".480.mp4", false}},
        // LF CR is two terminators, with an empty line between them.
        ScanCase{"LfCrBetweenLines",
                 720,
                 Player(kMp4Tail) + "\n\r" + Tag("abcdef0123456789") + "\n\r",
                 "",
                 {"http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true}},
        ScanCase{"MarkerCutByTerminators",
                 720,
                 "\"vt\nag\":\"0123456789\"\"vt\0ag\":\"0123456789\""s,
                 "",
                 {".720.mp4", false}},
        ScanCase{"NulEndsTheValue",
                 720,
                 Player(kMp4Tail) + "\n" +
                     Tag("0123\0"
                         "456789"s),
                 "",
                 {"http://cs1.vk.me/u1/video/0123.720.mp4", true}},
        ScanCase{"TagAtTheEndOfALine",
                 720,
                 Player(kMp4Tail) + "\n\"vtag\"",
                 "",
                 {"http://cs1.vk.me/u1/video/.720.mp4", true}},
        ScanCase{"HighBytesUnchanged",
                 720,
                 Player(TailKeeping("http://\xEA\xE2\xED/video/x")) + "\n" +
                     Tag("\xC2\xE8\xE4\xE5\xEE\x30\x31\x32\x33\x34\x35"),
                 "",
                 {"http://\xEA\xE2\xED/video/\xC2\xE8\xE4\xE5\xEE\x30\x31\x32\x33\x34.720.mp4", true}},
        ScanCase{"NonAsciiFileName",
                 720,
                 Player(kMp4Tail) + "\r\n" + Tag("abcdef0123456789"),
                 "",
                 {"http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true},
                 std::filesystem::path(u8"Страница видео.html")},
        ScanCase{"LengthTwentyFiveStays",
                 720,
                 Player(TailKeeping("ab/video/")) + "\n" + Tag("12345678"),
                 "",
                 {"ab/video/12345678.720.mp4", false}},
        ScanCase{"LengthTwentySixOpens",
                 720,
                 Player(TailKeeping("ab/video/")) + "\n" + Tag("123456789"),
                 "",
                 {"ab/video/123456789.720.mp4", true}}),
    [](const auto& info) { return std::string(info.param.name); });

// A base shorter than 5 characters is filled up with spaces once the player marker has been seen,
// even if its value is empty: "ab" becomes "ab   ". Without that marker the base stays empty and
// gets no spaces, as NoMarkersAt720 shows. Each result here is 5 + 10 + 8 = 23 characters, so it
// stays below the limit, and with no vkid in the page the second pass leaves it alone.
INSTANTIATE_TEST_SUITE_P(ShortFolders, PageScanTest,
                         ::testing::Values(
                             // Without "video/" the base is the first 5 characters of the shortened tail.
                             ScanCase{"NoVideoFolder",
                                      720,
                                      Player(TailKeeping("abcdefghijklmnop")) + "\n" + Tag("0123456789"),
                                      "",
                                      {"abcde0123456789.720.mp4", false}},
                             ScanCase{"TailOfTenGivesSpaces",
                                      720,
                                      Player("0123456789") + "\n" + Tag("0123456789"),
                                      "",
                                      {"     0123456789.720.mp4", false}},
                             ScanCase{"ShortTailGivesSpaces",
                                      720,
                                      Player("abc") + "\n" + Tag("0123456789"),
                                      "",
                                      {"     0123456789.720.mp4", false}},
                             ScanCase{"MarkerAtTheEndOfTheLine",
                                      720,
                                      "x playerContainerHTML\n" + Tag("0123456789"),
                                      "",
                                      {"     0123456789.720.mp4", false}},
                             ScanCase{"ShortBaseFillsUpToFive",
                                      720,
                                      Player(TailKeeping("ab")) + "\n" + Tag("0123456789"),
                                      "",
                                      {"ab   0123456789.720.mp4", false}}),
                         [](const auto& info) { return std::string(info.param.name); });

// "thumbnails" is replaced by "videos" before the base is cut, and the match is case-sensitive.
// The base then runs through the first "videos/", or is the first 6 characters, filled up with
// spaces: "abcdethumbnailsX" becomes "abcdevideosX" and gives "abcdev". The address is built on
// lines that hold a vkid, so in ValuesCarryIntoSecondPass the later player and tag lines change
// nothing and the tag keeps its first-pass length of 10. The limit is 35 here: 6 + 13 + 9 + 7 = 35
// stays, and one more digit opens.
INSTANTIATE_TEST_SUITE_P(
    SecondPass, PageScanTest,
    ::testing::Values(
        ScanCase{"FlvFromThumbnails",
                 720,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("98765\""),
                 "",
                 {"http://cs12.vk.me/u5/videos/0123456789abc98765.vk.flv", true}},
        ScanCase{"FlvWhenNoFlagAndShortAddress",
                 0,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("1\""),
                 kShortAddress,
                 {"http://cs12.vk.me/u5/videos/0123456789abc1.vk.flv", true}},
        ScanCase{"VkidWithoutQuote",
                 720,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("98765"),
                 "",
                 {"http://cs12.vk.me/u5/videos/0123456789abc.vk.flv", true}},
        ScanCase{"QuoteRightAfterVkid",
                 720,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("\"98"),
                 "",
                 {"http://cs12.vk.me/u5/videos/0123456789abc.vk.flv", true}},
        ScanCase{"OtherCaseThumbnailsStays",
                 720,
                 Player(TailKeeping("http://cs12.vk.me/u5/Thumbnails/x.jpg")) + "\n" + Tag("0123456789abcdefg") + "\n" +
                     Vkid("98765\""),
                 "",
                 {"http:/0123456789abc98765.vk.flv", false}},
        ScanCase{"EveryThumbnailsReplaced",
                 720,
                 Player(TailKeeping("http://h/thumbnails/thumbnails/x")) + "\n" + Tag("0123456789abcdefg") + "\n" +
                     Vkid("5\""),
                 "",
                 {"http://h/videos/0123456789abc5.vk.flv", true}},
        // The replacement decides the first 6 characters when no "videos/" follows.
        ScanCase{"ThumbnailsAtTheSixthCharacter",
                 720,
                 Player(TailKeeping("abcdethumbnailsX")) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("5\""),
                 "",
                 {"abcdev0123456789abc5.vk.flv", false}},
        ScanCase{"ThumbnailsAtTheSeventhCharacter",
                 720,
                 Player(TailKeeping("abcdefthumbnailsX")) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("5\""),
                 "",
                 {"abcdef0123456789abc5.vk.flv", false}},
        ScanCase{"FirstVideosFolderWins",
                 720,
                 Player(TailKeeping("http://h/videos/a/thumbnails/b")) + "\n" + Tag("0123456789abcdefg") + "\n" +
                     Vkid("5\""),
                 "",
                 {"http://h/videos/0123456789abc5.vk.flv", true}},
        ScanCase{
            "ReplacedThumbnailsWithoutSlash",
            720,
            Player(TailKeeping("http://h/thumbnailsX/videos/y")) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("5\""),
            "",
            {"http://h/videosX/videos/0123456789abc5.vk.flv", true}},
        ScanCase{"VideosFolderAlreadyThere",
                 480,
                 Player(TailKeeping("http://h/videos/x")) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("5\""),
                 "",
                 {"http://h/videos/0123456789abc5.vk.flv", true}},
        ScanCase{"LastVkidWins",
                 720,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("111\"") + "\n" + Vkid("222\"") +
                     "\n<p>",
                 "",
                 {"http://cs12.vk.me/u5/videos/0123456789abc222.vk.flv", true}},
        // At the first line of the second pass the values are still those the
        // first pass left.
        ScanCase{"ValuesCarryIntoSecondPass",
                 0,
                 Vkid("555\"") + "\n" + Player(TailKeeping("http://cs.vk.me/video/x")) + "\n" + Tag("abcdef0123456789"),
                 kShortAddress,
                 {"http://cs.vk.me/video/abcdef0123555.vk.flv", true}},
        ScanCase{"VkidWithoutOtherMarkers", 720, Vkid("12345\""), "", {"12345.vk.flv", false}},
        ScanCase{"LengthThirtyFiveStays",
                 720,
                 Player("0123456789") + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("123456789\""),
                 "",
                 {"      0123456789abc123456789.vk.flv", false}},
        ScanCase{"LengthThirtySixOpens",
                 720,
                 Player("0123456789") + "\n" + Tag("0123456789abcdefg") + "\n" + Vkid("1234567890\""),
                 "",
                 {"      0123456789abc1234567890.vk.flv", true}},
        ScanCase{"NoVkidKeepsFirstPassText",
                 0,
                 Player(kThumbTail) + "\n" + Tag("0123456789abcdefg"),
                 kShortAddress,
                 {kShortAddress, false}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PagesThatDoNotHelp, PageScanTest,
    ::testing::Values(ScanCase{"MissingFileLongAddress", 720, "<missing>", kPageAddress, {kPageAddress, true}},
                      ScanCase{"MissingFileShortAddress", 720, "<missing>", kShortAddress, {kShortAddress, false}},
                      ScanCase{"MissingFileNoAddress", 0, "<missing>", "", {"", false}},
                      ScanCase{"EmptyFileLongAddress", 480, "", kPageAddress, {kPageAddress, true}},
                      ScanCase{"EmptyFileNoAddress", 720, "", "", {"", false}},
                      ScanCase{"OneEmptyLine", 720, "\n", kPageAddress, {".720.mp4", false}},
                      ScanCase{"OneCrIsALine", 720, "\r", kPageAddress, {".720.mp4", false}},
                      ScanCase{"OneNulIsALine", 480, "\0"s, kPageAddress, {".480.mp4", false}},
                      // A direct video address scanned as text: no markers.
                      ScanCase{"VideoFileAsPage",
                               0,
                               "\x00\x00\x00\x18"
                               "ftypmp42"s,
                               "http://cs1.vk.me/u1/video/abcdef0123.720.mp4",
                               {"http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true}}),
    [](const auto& info) { return std::string(info.param.name); });

// `head`, a line of filler, then `text`, placed so that its byte `at` is the
// first one after `edge`.
std::string Placed(const std::string& head, std::size_t edge, const std::string& text, std::size_t at) {
  std::string page = head;
  page.append(edge - at - head.size() - 1, 'x');
  return page + "\n" + text;
}

// Marker lines whose terminator, marker or value falls on an edge of what
// is read at a time (the first read, the first mapping step), and a line
// longer than that.
TEST(PageScanEdgeTest, LinesOnTheEdgesOfReading) {
  const std::string line = Player(kMp4Tail);
  const std::string tag = Tag("abcdef0123456789");
  const std::string base = "http://cs1.vk.me/u1/video/";
  for (const std::size_t edge : {ByteStream::kChunk, ByteStream::kMapStep}) {
    const std::string long_base = "http://cs1.vk.me/" + std::string(edge + 7, 'b') + "/video/";
    const struct {
      const char* name;
      std::string page;
      std::string base;  // the expected video_base
    } cases[] = {
        {"CrLfAcrossTheEdge", Placed("", edge, line + "\r\n" + tag + "\n", line.size() + 1), base},
        {"LfCrAcrossTheEdge", Placed("", edge, line + "\n\r" + tag + "\n", line.size() + 1), base},
        {"CrAtTheEdgeThenEnd", Placed(tag + "\n", edge, line + "\r", line.size() + 1), base},
        {"CrLfAtTheEdgeThenEnd", Placed(tag + "\n", edge, line + "\r\n", line.size() + 1), base},
        {"MarkerAcrossTheEdge", Placed("", edge, line + "\n" + tag, line.find("player") + 8), base},
        {"ValueAcrossTheEdge", Placed("", edge, line + "\n" + tag, line.size() - 20), base},
        {"LineLongerThanTheReading", "<p>\n" + Player(TailKeeping(long_base + "abc.jpg")) + "\n" + tag, long_base},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << edge);
      const auto page = dir.Write("Temp.html", c.page);
      const ScanResult expected{c.base + "abcdef0123.720.mp4", true};
      EXPECT_EQ(ScanFetchedPage(720, page, ""), expected);
      EXPECT_EQ(reference::ScanPage(720, page, ""), expected) << "the model disagrees";
    }
  }
}

TEST(PageScanDirectoryTest, DirectoryIsAFileThatDoesNotOpen) {
  testing::TempDir dir;
  // At 720 even one line read would have replaced the address with an .mp4 text, so getting it
  // back unchanged shows that no line came from the directory. Its 16 characters are too few for
  // it to be opened.
  EXPECT_EQ(ScanFetchedPage(720, dir.path(), kShortAddress), (ScanResult{kShortAddress, false}));
}

}  // namespace
}  // namespace kloverta
