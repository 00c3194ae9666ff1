// The page download against the fixture site: what reaches the file, and
// that every failure leaves none.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser_view.h"
#include "browser/webkit/page_download.h"
#include "browser/webkit/proxy.h"
#include "browser/webkit/web_view.h"
#include "finder/web_address.h"
#include "tests/support/address_rule_cases.h"
#include "tests/support/fetch_answer_cases.h"
#include "tests/support/fixture_site.h"
#include "tests/support/host_window.h"
#include "tests/support/site_main.h"
#include "toolkit/quit_request.h"

namespace kloverta {
namespace {

using namespace std::string_literals;
using testing::FixtureSite;
using testing::ReadFile;
using webkit_detail::FetchToFile;
using webkit_detail::PageRequest;
using webkit_detail::ProxySettingsFromEnvironment;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = FixtureSite::Folder() / ("Temp-" + std::to_string(++counter_) + ".html"); }
  void TearDown() override { std::filesystem::remove(file_); }

  // A view that could not be created: the download still works, without
  // cookies.
  void Download(const std::string& address) { view_->DownloadPage(address, file_); }

  std::filesystem::path file_;
  ScriptedToolkit toolkit_;
  std::unique_ptr<BrowserEngine> engine_ = webkit_detail::OpenWebKitEngine(toolkit_, QuitRequested);
  std::unique_ptr<BrowserView> view_ = engine_->CreateView(0, testing::kHostControl, "");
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
      case Where::kDirect: return FixtureSite::Direct(path);
      case Where::kDirectUpperCase: return "HTTP" + FixtureSite::Direct(path).substr(4);
      case Where::kProxy: return FixtureSite::ViaProxy(path);
      case Where::kClosedPort: return "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort()) + path;
      case Where::kAsIs: return path;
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

const std::string kOverCap = std::to_string(kFetchLimits.max_bytes + 1);

const FetchCase kFetchCases[] = {
    {"Page", Where::kDirect, "/page?body=%D0%BA%D0%B2%D0%BD%0D%0Aline%00two", true,
     "\xD0\xBA\xD0\xB2\xD0\xBD\r\nline\0two"s},
    {"Cp1251Address", Where::kDirect, "/page?body=\xEA\xE2\xED#frag", true, "\xD0\xBA\xD0\xB2\xD0\xBD"},
    {"UpperCaseScheme", Where::kDirectUpperCase, "/page?body=up", true, "up"},
    {"Redirect", Where::kDirect, "/redirect?to=/page%3Fbody%3Dafter", true, "after"},
    // Packed in either encoding the fetch asks for, as the view does.
    {"Gzip", Where::kDirect, "/packed?as=gzip&body=unpacked", true, "unpacked"},
    {"Deflate", Where::kDirect, "/packed?as=deflate&body=unpacked", true, "unpacked"},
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
    // What the view would not open as it is written is not fetched either.
    {"TabInTheAddress", Where::kDirect, "/page?body=a\tb", false, ""},
    {"SoftHyphenInTheAddress", Where::kDirect,
     "/page?body=a\xAD"
     "b",
     false, ""},
    // The fragment, which never travels, may hold them.
    {"TabInTheFragment", Where::kDirect, "/page?body=sent#a\tb", true, "sent"},
    {"OverCapAnnounced", Where::kDirect, "/big?n=" + kOverCap, false, ""},
    {"OverCapChunked", Where::kDirect, "/big?chunked=1&n=" + kOverCap, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Fixture, DownloadCases, ::testing::ValuesIn(kFetchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page size the program promises to fetch (docs/page-fetch.md), written
// out here rather than read from the limits, so that a smaller cap fails.
constexpr std::int64_t kPromisedPageBytes = std::int64_t{64} << 20;

TEST_F(DownloadTest, PageOfThePromisedSizeIsKept) {
  for (const char* chunked : {"0", "1"}) {
    SCOPED_TRACE(chunked);
    Download(FixtureSite::Direct("/big?chunked=" + std::string(chunked) + "&n=" + std::to_string(kPromisedPageBytes)));
    ASSERT_TRUE(std::filesystem::exists(file_));
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file_)), kPromisedPageBytes);
  }
}

// The one rule of what is fetched, as Windows keeps it too: for the first
// address and for every redirect.
TEST_F(DownloadTest, FetchesOnlyWhatTheAddressRuleTakes) {
  for (const fixture::AddressRuleCase& c :
       fixture::ServeAddressRuleCases(FixtureSite::Client(), FixtureSite::Direct(""))) {
    SCOPED_TRACE(c.name);
    std::ofstream(file_) << "left from before";
    Download(c.address);
    ASSERT_EQ(std::filesystem::exists(file_), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(ReadFile(file_), c.contents);
    }
  }
}

// The one rule of what each answer makes of the fetch, as Windows keeps it
// too: which is the page, which is followed, and how many requests a chain
// may take.
TEST_F(DownloadTest, TakesTheServersAnswersByTheAnswerRule) {
  for (const fixture::FetchAnswerCase& c :
       fixture::ServeFetchAnswerCases(FixtureSite::Client(), FixtureSite::Direct(""))) {
    SCOPED_TRACE(c.name);
    std::ofstream(file_) << "left from before";
    Download(c.address);
    EXPECT_EQ(std::filesystem::exists(file_), c.kept);
    if (c.kept && std::filesystem::exists(file_)) {
      EXPECT_EQ(ReadFile(file_), c.contents);
    }
    if (!c.counted.empty()) {
      int asked = 0;
      for (const std::string& target : FixtureSite::Client().Targets())
        asked += testing::PathOf(target) == c.counted ? 1 : 0;
      EXPECT_EQ(asked, c.requests);
    }
  }
}

TEST_F(DownloadTest, WithoutAViewSendsNoCookieAndTheEngineIdentity) {
  Download(FixtureSite::Direct("/echo"));
  const std::string echo = ReadFile(file_);
  EXPECT_NE(echo.find("Cookie: \n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("User-Agent: Mozilla/5.0 "), std::string::npos) << echo;
  EXPECT_NE(echo.find("AppleWebKit"), std::string::npos) << echo;
}

// The real limits would make these wait a minute each; the rules are the
// same with shorter ones. Each row leaves only the limit it is about within
// reach of the test's own time limit: a fetch that ignored it would never end.
constexpr long kOutOfReach = 600;

struct LimitCase {
  const char* name;
  std::string path;
  FetchLimits limits;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class LimitCases : public DownloadTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitCases, FetchEndsInFailureAtItsLimit) {
  std::ofstream(file_) << "left from before";
  const PageRequest request{FixtureSite::Direct(GetParam().path), "test", {}};
  EXPECT_FALSE(FetchToFile(request, ProxySettingsFromEnvironment(), file_, GetParam().limits, QuitRequested));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

constexpr FetchLimits kShortStall{
    .connect_timeout_seconds = 5, .stall_seconds = 2, .deadline_seconds = kOutOfReach, .max_bytes = 1 << 20};
constexpr FetchLimits kShortDeadline{
    .connect_timeout_seconds = 5, .stall_seconds = kOutOfReach, .deadline_seconds = 3, .max_bytes = 1 << 20};
constexpr FetchLimits kSmallCap{
    .connect_timeout_seconds = 5, .stall_seconds = kOutOfReach, .deadline_seconds = kOutOfReach, .max_bytes = 1000};

INSTANTIATE_TEST_SUITE_P(
    Fixture, LimitCases,
    ::testing::Values(LimitCase{"NeverAnswers", "/silent?for=600", kShortStall},
                      LimitCase{"StallsAfterItsHeaders", "/headers-then-silence?for=600", kShortStall},
                      LimitCase{"StallsInTheBody", "/cut?then=stall&for=600", kShortStall},
                      LimitCase{"TricklesForever", "/trickle?for=600", kShortDeadline},
                      // Every answer comes within a second: only a deadline over
                      // the whole chain ends it before the page.
                      LimitCase{"SlowRedirectChain", "/slow-redirect?hops=8&pause=1", kShortDeadline},
                      LimitCase{"OverASmallCap", "/big?chunked=1&n=1001", kSmallCap},
                      LimitCase{"Status404WithABody", "/status?code=404", kShortStall}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, SlowRedirectChainWithinTheDeadlineIsKept) {
  const PageRequest request{FixtureSite::Direct("/slow-redirect?hops=2&pause=0.2"), "test", {}};
  ASSERT_TRUE(FetchToFile(request, ProxySettingsFromEnvironment(), file_, kShortDeadline, QuitRequested));
  EXPECT_EQ(ReadFile(file_), "chain-end");
}

// The cookie wait before the transfer counts: a request made long enough
// ago has no time left for the transfer itself.
TEST_F(DownloadTest, DeadlineCountsFromTheRequest) {
  PageRequest request{FixtureSite::Direct("/page?body=late"), "test", {}};
  request.started -= std::chrono::seconds(kShortDeadline.deadline_seconds);
  EXPECT_FALSE(FetchToFile(request, ProxySettingsFromEnvironment(), file_, kShortDeadline, QuitRequested));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// A quit request (a polite kill) ends a fetch that no limit would end soon.
TEST_F(DownloadTest, QuitRequestAbandonsTheFetch) {
  constexpr FetchLimits kNoLimitInReach{.connect_timeout_seconds = 5,
                                        .stall_seconds = kOutOfReach,
                                        .deadline_seconds = kOutOfReach,
                                        .max_bytes = 1 << 20};
  for (const char* path : {"/silent?for=600", "/trickle?for=600"}) {
    SCOPED_TRACE(path);
    // Asked once the site has the request: a fetch under way, not one yet to start.
    const std::size_t seen = FixtureSite::Client().Targets().size();
    std::thread quit([seen] {
      while (FixtureSite::Client().Targets().size() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      RequestQuit();
    });
    const PageRequest request{FixtureSite::Direct(path), "test", {}};
    const bool fetched = FetchToFile(request, ProxySettingsFromEnvironment(), file_, kNoLimitInReach, QuitRequested);
    quit.join();
    EXPECT_FALSE(fetched);
    EXPECT_FALSE(std::filesystem::exists(file_));
    // Once asked, nothing more is fetched.
    EXPECT_FALSE(FetchToFile({FixtureSite::Direct("/page?body=x"), "test", {}}, ProxySettingsFromEnvironment(), file_,
                             kNoLimitInReach, QuitRequested));
    EXPECT_FALSE(std::filesystem::exists(file_));
    ForgetQuitRequest();
  }
}

// ---- the proxy: the variables as the view reads them, else the desktop's --

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets exactly the given proxy variables for its lifetime.
class ScopedProxyVariables {
 public:
  explicit ScopedProxyVariables(const std::vector<std::pair<const char*, std::string>>& set) {
    for (const char* name : kProxyVariables) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : set) ::setenv(name, value.c_str(), 1);
  }
  ~ScopedProxyVariables() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The fixture site is its own proxy: whether the request came in the
// proxy's form tells which way the fetch went. Both ways stay on 127.0.0.1.
struct ProxyCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> variables;  // "PROXY", "HOST:PORT", "CLOSED": see Spelt
  bool via_proxy;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ProxyCases : public DownloadTest, public ::testing::WithParamInterface<ProxyCase> {};

// A row's value with the fixture's port put in: PROXY is the fixture as a
// proxy, HOST:PORT the fixture's own host and port, CLOSED a proxy that
// refuses connections.
std::string Spelt(const std::string& value) {
  if (value == "PROXY") return FixtureSite::Direct("");
  if (value == "HOST:PORT") return FixtureSite::Direct("").substr(std::string("http://").size());
  if (value == "CLOSED") return "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort());
  return value;
}

TEST_P(ProxyCases, FetchGoesTheWayTheViewGoes) {
  std::vector<std::pair<const char*, std::string>> variables;
  for (const auto& [name, value] : GetParam().variables) variables.emplace_back(name, Spelt(value));
  const ScopedProxyVariables scoped(variables);
  const PageRequest request{FixtureSite::Direct("/echo"), "test", {}};
  ASSERT_TRUE(FetchToFile(request, ProxySettingsFromEnvironment(), file_, kFetchLimits, QuitRequested));
  EXPECT_NE(ReadFile(file_).find(GetParam().via_proxy ? "Via-Proxy: True" : "Via-Proxy: False"), std::string::npos)
      << ReadFile(file_);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, ProxyCases,
    ::testing::Values(ProxyCase{"LowerCaseOnly", {{"http_proxy", "PROXY"}}, true},
                      ProxyCase{"UpperCaseOnly", {{"HTTP_PROXY", "PROXY"}}, true},
                      ProxyCase{"LowerCaseBeforeUpperCase", {{"http_proxy", "PROXY"}, {"HTTP_PROXY", "CLOSED"}}, true},
                      ProxyCase{"AllProxyOnly", {{"ALL_PROXY", "PROXY"}}, true},
                      ProxyCase{"HttpsProxyOnlyLeavesHttpDirect", {{"https_proxy", "PROXY"}}, false},
                      ProxyCase{"NoProxy", {{"http_proxy", "PROXY"}, {"no_proxy", "localhost, 127.0.0.1"}}, false},
                      ProxyCase{"UpperCaseNoProxy", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.0/8"}}, false},
                      ProxyCase{"NoProxyWithThePort", {{"http_proxy", "PROXY"}, {"no_proxy", "HOST:PORT"}}, false},
                      ProxyCase{"NoProxyForAnotherHost", {{"http_proxy", "PROXY"}, {"no_proxy", "127.0.0.2"}}, true},
                      ProxyCase{"NoProxyStar", {{"http_proxy", "PROXY"}, {"no_proxy", "*"}}, false},
                      // main() gives the desktop a proxy: the fixture.
                      ProxyCase{"NoneSetTheDesktopDecides", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every request of a redirect chain asks the resolver again: here the
// proxy's host is reached directly, the first one through the proxy.
TEST_F(DownloadTest, EachRedirectGoesItsOwnWay) {
  const ScopedProxyVariables scoped({{"http_proxy", FixtureSite::Direct("")}, {"no_proxy", "127.0.0.1"}});
  const PageRequest request{FixtureSite::ViaProxy("/redirect?to=" + FixtureSite::Direct("/echo")), "test", {}};
  ASSERT_TRUE(FetchToFile(request, ProxySettingsFromEnvironment(), file_, kFetchLimits, QuitRequested));
  EXPECT_NE(ReadFile(file_).find("Via-Proxy: False"), std::string::npos) << ReadFile(file_);
}

struct CurlProxyCase {
  const char* glib;
  std::optional<std::string> curl;
};

TEST(CurlProxyOfTest, SpellsWhatGlibGivesAsLibcurlTakesIt) {
  const CurlProxyCase cases[] = {
      {"direct://", ""},
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://user:pw@proxy:8080", "http://user:pw@proxy:8080"},
      {"https://proxy:443", "https://proxy:443"},
      {"socks://proxy:1080", "socks5h://proxy:1080"},
      {"SOCKS5://proxy:1080", "socks5h://proxy:1080"},
      {"socks4a://proxy:1080", "socks4a://proxy:1080"},
      {"socks4://proxy:1080", "socks4://proxy:1080"},
      {"ftp://proxy:21", std::nullopt},
      {"proxy:3128", std::nullopt},
      {"", std::nullopt},
  };
  for (const CurlProxyCase& c : cases) {
    SCOPED_TRACE(c.glib);
    EXPECT_EQ(webkit_detail::CurlProxyOf(c.glib), c.curl);
  }
}

// What the limits must be to one another for each to have a use: a limit
// that the deadline always comes before never applies, and the page the
// program promises must be under the cap.
TEST(DownloadLimitsTest, EachLimitCanApply) {
  EXPECT_GT(kFetchLimits.connect_timeout_seconds, 0);
  EXPECT_LT(kFetchLimits.connect_timeout_seconds, kFetchLimits.deadline_seconds);
  EXPECT_GT(kFetchLimits.stall_seconds, 0);
  EXPECT_LT(kFetchLimits.stall_seconds, kFetchLimits.deadline_seconds);
  EXPECT_GE(kFetchLimits.max_bytes, kPromisedPageBytes);
  // Windows reads a page's announced length as 32 bits.
  EXPECT_LE(kFetchLimits.max_bytes, std::int64_t{0xFFFFFFFF});
}

// The desktop's proxy settings, as GNOME keeps them, in a settings file of
// this test program's own: the fixture, for every host.
void GiveTheDesktopAProxy() {
  const std::filesystem::path config = FixtureSite::Folder() / "config";
  std::filesystem::create_directories(config / "glib-2.0" / "settings");
  std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
      << "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n[system/proxy/http]\nhost='127.0.0.1'\nport="
      << FixtureSite::Direct("").substr(std::string("http://127.0.0.1:").size()) << "\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
}

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  return kloverta::testing::RunTestsBesideTheSite(argc, argv, [](int&, char**&) { kloverta::GiveTheDesktopAProxy(); });
}
