// The scan-page command-line tool, run as a user would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kloverta {
namespace {

// exit_code stays -1 unless the shell that std::system starts ends normally, and -1 equals none of
// the codes the cases expect (0, 1 and 2), so an abnormal end fails the test instead of passing
// for a result.
struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

// Makes one shell word of any argument. A POSIX shell takes everything between single quotes
// literally, so only the quote itself needs care: it closes the word, adds an escaped quote and
// opens the word again, and a'b becomes 'a'\''b'. An empty argument becomes '' and still reaches
// the tool as an argument, which the EmptyQuality case depends on.
std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, not an error; RunTool relies on this when the output went elsewhere and "out" was
// never created.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `out_to` takes the output in place of a file that is read back.
Outcome RunTool(const testing::TempDir& dir, const std::vector<std::string>& args, const std::string& out_to = "") {
  // The command is shell text, so the binary, the arguments and both file names go through Quoted,
  // while the redirection signs stay outside the quotes to keep their meaning.
  std::string command = Quoted(SCAN_PAGE_BINARY);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " >" + Quoted(out_to.empty() ? (dir.path() / "out").string() : out_to) + " 2>" +
             Quoted((dir.path() / "err").string());
  // std::system returns after the command has ended, so both files are complete when they are read
  // below.
  const int status = std::system(command.c_str());
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.out = Slurp(dir.path() / "out");
  outcome.err = Slurp(dir.path() / "err");
  return outcome;
}

// The fields are filled by position, and most cases stop after `out`, leaving the last two at
// their defaults. A new field therefore belongs at the end, with a default.
struct ToolCase {
  const char* name;
  std::vector<std::string> args;  // "PAGE" stands for the page file
  int exit_code;
  std::string out;
  std::string out_to = "";      // where the output goes, when not to a file of the test's
  // A case with exit code 1 has to set this: an empty start matches any message, so the check of
  // the text would pass whatever the tool wrote.
  std::string error_line = "";  // how the message starts, for exit code 1
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ScanPageToolTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ScanPageToolTest, PrintsAddressAndDecision) {
  testing::TempDir dir;
  // The expected addresses keep this one up to "video/" and go on with the first ten characters of
  // the vtag value, "abcdef0123", then the quality: ".720.mp4" for 720 and ".240.mp4" for 0.
  const auto page = dir.Write("page.html",
                              "<div>playerContainerHTML\":http://cs1.vk.me/u1/video/abc.jpg0123456789\n"
                              "\"vtag\":\"abcdef0123456789\",\"no_flv\":1,\"vkid\":\"99\"\n");
  // A copy, because the parameter is const and the placeholders are replaced in place. Only a
  // whole argument equal to PAGE or MISSING is replaced, and nothing here creates missing.html.
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "PAGE") arg = page.string();
    if (arg == "MISSING") arg = (dir.path() / "missing.html").string();
  }
  const Outcome outcome = RunTool(dir, args, GetParam().out_to);
  EXPECT_EQ(outcome.exit_code, GetParam().exit_code);
  EXPECT_EQ(outcome.out, GetParam().out);
  if (GetParam().exit_code != 0) {
    const std::string start =
        GetParam().exit_code == 2 ? "usage: scan-page QUALITY PAGE_FILE [ADDRESS]" : GetParam().error_line;
    // Searching backwards from position 0 can match only at position 0, so this tests for a prefix
    // without scanning the rest of the message.
    EXPECT_EQ(outcome.err.rfind(start, 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "one line";
  } else {
    EXPECT_EQ(outcome.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ScanPageToolTest,
    ::testing::Values(
        ToolCase{"Quality720", {"720", "PAGE"}, 0, "http://cs1.vk.me/u1/video/abcdef0123.720.mp4\nnavigate\n"},
        ToolCase{"Quality480",
                 {"480", "PAGE", "ignored-address"},
                 0,
                 "http://cs1.vk.me/u1/video/abcdef0123.480.mp4\nnavigate\n"},
        ToolCase{"Quality0", {"0", "PAGE"}, 0, "http://cs1.vk.me/u1/video/abcdef0123.240.mp4\nnavigate\n"},
        ToolCase{"MissingPageKeepsAddress",
                 {"720", "MISSING", "http://vk.com/video12345_678"},
                 0,
                 "http://vk.com/video12345_678\nnavigate\n"},
        ToolCase{"MissingPageShortAddress", {"0", "MISSING", "http://vk.com/v"}, 0, "http://vk.com/v\nnone\n"},
        ToolCase{"MissingPageNoAddress", {"0", "MISSING"}, 0, "\nnone\n"},
        // Long enough, but not a web address: never opened.
        ToolCase{"MissingPageDataAddress",
                 {"720", "MISSING", "data:text/html,%3Ch1%3Ehi%3C/h1%3E"},
                 0,
                 "data:text/html,%3Ch1%3Ehi%3C/h1%3E\nnone\n"},
        ToolCase{"MissingPageAddressOverTheCap",
                 {"720", "MISSING", "http://vk.com/" + std::string(8192, 'a')},
                 0,
                 "http://vk.com/" + std::string(8192, 'a') + "\nnone\n"},
        // Printed as they are; the tab, which the view would drop, keeps
        // the address from being opened.
        ToolCase{"AddressBytesUnchanged",
                 {"0", "MISSING", "http://vk.com/\xEA\xE2\xED \t\xFF/abcdefghijkl"},
                 0,
                 "http://vk.com/\xEA\xE2\xED \t\xFF/abcdefghijkl\nnone\n"},
        ToolCase{"CyrillicPathOpened",
                 {"0", "MISSING", "http://vk.com/\xEA\xE2\xED \xFF/abcdefghijkl"},
                 0,
                 "http://vk.com/\xEA\xE2\xED \xFF/abcdefghijkl\nnavigate\n"},
        ToolCase{"CyrillicHostNotOpened",
                 {"0", "MISSING", "http://vk.\xF1om/video12345_678"},
                 0,
                 "http://vk.\xF1om/video12345_678\nnone\n"},
        // The process's own memory reads from address 0, which is never
        // mapped: a read error, and the result of a failed download.
        ToolCase{"ReadErrorKeepsAddress",
                 {"720", "/proc/self/mem", "http://vk.com/video12345_678"},
                 1,
                 "http://vk.com/video12345_678\nnavigate\n",
                 "",
                 "scan-page: read error"},
        ToolCase{"ReadErrorShortAddress",
                 {"0", "/proc/self/mem", "http://vk.com/v"},
                 1,
                 "http://vk.com/v\nnone\n",
                 "",
                 "scan-page: read error"},
        ToolCase{
            "OutputCannotBeWritten", {"720", "PAGE"}, 1, "", "/dev/full", "scan-page: the result could not be written"},
        ToolCase{"NoArguments", {}, 2, ""}, ToolCase{"OneArgument", {"720"}, 2, ""},
        ToolCase{"TooManyArguments", {"720", "PAGE", "a", "b"}, 2, ""},
        ToolCase{"UnknownQuality", {"360", "PAGE"}, 2, ""}, ToolCase{"QualityNotANumber", {"hd", "PAGE"}, 2, ""},
        ToolCase{"QualityWithSpace", {"720 ", "PAGE"}, 2, ""}, ToolCase{"QualityLeadingZero", {"0720", "PAGE"}, 2, ""},
        ToolCase{"EmptyQuality", {"", "PAGE"}, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta
