// The page download against the fixture site: what reaches the file, and
// that every failure leaves none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/browser_view.h"
#include "browser/webkit/page_download.h"
#include "tests/webkit/fake_toolkit.h"
#include "tests/webkit/fixture_site.h"

namespace kloverta {
namespace {

using namespace std::string_literals;
using testing::FixtureSite;
using testing::ReadFile;
using webkit_detail::DownloadLimits;
using webkit_detail::FetchToFile;
using webkit_detail::kDownloadLimits;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = FixtureSite::Folder() / ("Temp-" + std::to_string(++counter_) + ".html"); }
  void TearDown() override { std::filesystem::remove(file_); }

  // A view that could not be created: the download still works, without
  // cookies.
  void Download(const std::string& address) { DownloadPage(*view_, address, file_); }

  std::filesystem::path file_;
  testing::FakeToolkit toolkit_{false};
  std::unique_ptr<BrowserView> view_ = CreateBrowserView(toolkit_, testing::kHostControl, "");
  static inline int counter_ = 0;
};

// Where a case's path is sent: the fixture site directly (its address
// spelt with an upper-case scheme too), through the proxy, a port with
// nothing behind it, or the path alone as the whole address.
enum class Where { kDirect, kDirectUpperCase, kProxy, kClosedPort, kAsIs };

struct FetchCase {
  const char* name;
  Where where;
  std::string path;
  bool keeps_file;
  std::string contents;  // when kept

  std::string Address() const {
    switch (where) {
      case Where::kDirect:
        return FixtureSite::Direct(path);
      case Where::kDirectUpperCase:
        return "HTTP" + FixtureSite::Direct(path).substr(4);
      case Where::kProxy:
        return FixtureSite::ViaProxy(path);
      case Where::kClosedPort:
        return "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort()) + path;
      case Where::kAsIs:
        return path;
    }
    return {};
  }
};

void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }

class DownloadCases : public DownloadTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(DownloadCases, WritesThePageOrLeavesNoFile) {
  // A file left from before must not survive a failure either.
  std::ofstream(file_) << "left from before";
  Download(GetParam().Address());
  ASSERT_EQ(std::filesystem::exists(file_), GetParam().keeps_file);
  if (GetParam().keeps_file) {
    EXPECT_EQ(ReadFile(file_), GetParam().contents);
  }
}

const std::string kOverCap = std::to_string(kDownloadLimits.max_bytes + 1);

const FetchCase kFetchCases[] = {
    {"Page", Where::kDirect, "/page?body=%D0%BA%D0%B2%D0%BD%0D%0Aline%00two", true,
     "\xD0\xBA\xD0\xB2\xD0\xBD\r\nline\0two"s},
    {"Cp1251Address", Where::kDirect, "/page?body=\xEA\xE2\xED#frag", true, "\xD0\xBA\xD0\xB2\xD0\xBD"},
    {"UpperCaseScheme", Where::kDirectUpperCase, "/page?body=up", true, "up"},
    {"Redirect", Where::kDirect, "/redirect?to=/page%3Fbody%3Dafter", true, "after"},
    {"ThroughProxy", Where::kProxy, "/page?body=proxied", true, "proxied"},
    {"RedirectThroughProxy", Where::kProxy, "/redirect?to=http://vk.com/page%3Fbody%3Dthere", true, "there"},
    {"Status404", Where::kDirect, "/status?code=404", false, ""},
    {"Status500", Where::kDirect, "/status?code=500", false, ""},
    {"ConnectionRefused", Where::kClosedPort, "/page", false, ""},
    {"CutShort", Where::kDirect, "/cut", false, ""},
    {"RedirectToFile", Where::kDirect, "/redirect?to=file:///etc/hostname", false, ""},
    {"RedirectToFtp", Where::kDirect, "/redirect?to=ftp://127.0.0.1/x", false, ""},
    {"FileScheme", Where::kAsIs, "file:///etc/hostname", false, ""},
    {"FtpScheme", Where::kAsIs, "ftp://127.0.0.1/x", false, ""},
    {"NoScheme", Where::kAsIs, "127.0.0.1/page", false, ""},
    {"Empty", Where::kAsIs, "", false, ""},
    {"OverCapAnnounced", Where::kDirect, "/big?n=" + kOverCap, false, ""},
    {"OverCapChunked", Where::kDirect, "/big?chunked=1&n=" + kOverCap, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Fixture, DownloadCases, ::testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, PageAtTheCapIsKept) {
  Download(FixtureSite::Direct("/big?chunked=1&n=" + std::to_string(kDownloadLimits.max_bytes)));
  ASSERT_TRUE(std::filesystem::exists(file_));
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file_)), kDownloadLimits.max_bytes);
}

TEST_F(DownloadTest, WithoutAViewSendsNoCookieAndTheEngineIdentity) {
  Download(FixtureSite::Direct("/echo"));
  const std::string echo = ReadFile(file_);
  EXPECT_NE(echo.find("Cookie: \n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("User-Agent: Mozilla/5.0 "), std::string::npos) << echo;
  EXPECT_NE(echo.find("AppleWebKit"), std::string::npos) << echo;
}

// The real limits would make these wait twenty seconds each; the rule is
// the same with a shorter one.
struct StallCase {
  const char* name;
  std::string path;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallCases : public DownloadTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallCases, StalledServerEndsInFailure) {
  constexpr DownloadLimits kShort{.connect_timeout_seconds = 5, .stall_seconds = 2, .max_bytes = 1 << 20};
  const webkit_detail::PageRequest request{FixtureSite::Direct(GetParam().path), "test", {}};
  EXPECT_FALSE(FetchToFile(request, file_, kShort));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

INSTANTIATE_TEST_SUITE_P(Fixture, StallCases,
                         ::testing::Values(StallCase{"SilentAfterAccept", "/silent?for=30"},
                                           StallCase{"SilentInTheBody", "/cut?then=stall&for=30"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadLimitsTest, AreSensible) {
  EXPECT_EQ(kDownloadLimits.connect_timeout_seconds, 15);
  EXPECT_EQ(kDownloadLimits.stall_seconds, 20);
  EXPECT_EQ(kDownloadLimits.max_bytes, 64 * 1024 * 1024);
}

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  kloverta::testing::FixtureSite::Start();
  const int result = RUN_ALL_TESTS();
  kloverta::testing::FixtureSite::Stop();
  return result;
}
