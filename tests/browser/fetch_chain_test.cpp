// The rule both page fetches keep for the server's answers, and the chain of
// requests around it, without a network: a scripted server.
#include "browser/fetch_chain.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/fetch_limits.h"
#include "finder/web_address.h"

namespace kloverta {
namespace {

using Kind = AnswerVerdict::Kind;

struct VerdictRow {
  const char* name;
  long status;
  std::optional<std::string> location;
  Kind kind;
  std::string where;  // kFollow's location
};

void PrintTo(const VerdictRow& row, std::ostream* out) { *out << row.name; }

class JudgeAnswerTest : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(JudgeAnswerTest, SaysPageFollowOrFail) {
  const VerdictRow& row = GetParam();
  const AnswerVerdict verdict = JudgeAnswer({row.status, row.location});
  EXPECT_EQ(verdict.kind, row.kind);
  EXPECT_EQ(verdict.location, row.where);
}

const std::string kLongest(kMaxLocationLength, 'a');

INSTANTIATE_TEST_SUITE_P(Answers, JudgeAnswerTest,
                         ::testing::Values(VerdictRow{"Ok", 200, std::nullopt, Kind::kPage, ""},
                                           // A Location beside the page changes nothing.
                                           VerdictRow{"OkWithALocation", 200, "/elsewhere", Kind::kPage, ""},
                                           VerdictRow{"NoContent", 204, std::nullopt, Kind::kPage, ""},
                                           VerdictRow{"LastOk", 299, std::nullopt, Kind::kPage, ""},
                                           VerdictRow{"Informational", 100, "/next", Kind::kFail, ""},
                                           VerdictRow{"NoAnswer", 0, "/next", Kind::kFail, ""},
                                           VerdictRow{"Moved", 301, "/next", Kind::kFollow, "/next"},
                                           VerdictRow{"Found", 302, "/next", Kind::kFollow, "/next"},
                                           VerdictRow{"SeeOther", 303, "/next", Kind::kFollow, "/next"},
                                           VerdictRow{"Temporary", 307, "/next", Kind::kFollow, "/next"},
                                           VerdictRow{"Permanent", 308, "/next", Kind::kFollow, "/next"},
                                           VerdictRow{"MultipleChoices", 300, "/next", Kind::kFail, ""},
                                           VerdictRow{"NotModified", 304, "/next", Kind::kFail, ""},
                                           VerdictRow{"UseProxy", 305, "/next", Kind::kFail, ""},
                                           VerdictRow{"Unused306", 306, "/next", Kind::kFail, ""},
                                           VerdictRow{"Unknown3xx", 399, "/next", Kind::kFail, ""},
                                           VerdictRow{"FoundWithoutLocation", 302, std::nullopt, Kind::kFail, ""},
                                           VerdictRow{"FoundWithAnEmptyLocation", 302, "", Kind::kFail, ""},
                                           VerdictRow{"TheLongestLocation", 302, kLongest, Kind::kFollow, kLongest},
                                           VerdictRow{"OneOverTheLongest", 302, kLongest + "a", Kind::kFail, ""},
                                           // Counted as it came, before it is escaped.
                                           VerdictRow{"TheLongestWithRawBytes", 302, kLongest.substr(2) + "\xD0\xBA",
                                                      Kind::kFollow, kLongest.substr(2) + "%D0%BA"},
                                           VerdictRow{"RawBytesEscaped", 302, "/\xD0\xBA\xEA?q=\xFF#\x80",
                                                      Kind::kFollow, "/%D0%BA%EA?q=%FF#%80"},
                                           // ASCII stays as it came, for the address rule to judge.
                                           VerdictRow{"AsciiKept", 302, "/a b\t%41", Kind::kFollow, "/a b\t%41"},
                                           VerdictRow{"BadRequest", 400, "/next", Kind::kFail, ""},
                                           VerdictRow{"NotFound", 404, std::nullopt, Kind::kFail, ""},
                                           VerdictRow{"ServerError", 500, std::nullopt, Kind::kFail, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server of answers by address; what the chain asked for, in order.
class ScriptedRequests final : public FetchRequests {
 public:
  std::map<std::string, ServerAnswer> answers;
  std::vector<std::string> sent;
  int kept = 0;
  int dropped = 0;

  std::optional<ServerAnswer> Send(const std::string& address) override {
    sent.push_back(address);
    const auto found = answers.find(address);
    if (found == answers.end()) return std::nullopt;
    return found->second;
  }
  bool KeepBody() override {
    ++kept;
    return true;
  }
  void DropBody() override { ++dropped; }
};

ServerAnswer RedirectTo(const std::string& location) { return {302, location}; }

TEST(FollowFetchChain, FollowsRedirectsResolvedAgainstTheAddressThatNamedThem) {
  ScriptedRequests server;
  server.answers["http://vk.com/a/b"] = RedirectTo("../c?x=\xD0\xBA#frag");
  server.answers["http://vk.com/c?x=%D0%BA"] = {200, std::nullopt};
  EXPECT_TRUE(FollowFetchChain("http://vk.com/a/b", server));
  EXPECT_EQ(server.sent, (std::vector<std::string>{"http://vk.com/a/b", "http://vk.com/c?x=%D0%BA"}));
  EXPECT_EQ(server.kept, 1);
  EXPECT_EQ(server.dropped, 1);
}

TEST(FollowFetchChain, SendsTheFirstAddressWithoutItsFragment) {
  ScriptedRequests server;
  server.answers["http://vk.com/a?q=1"] = {200, std::nullopt};
  EXPECT_TRUE(FollowFetchChain("http://vk.com/a?q=1#frag", server));
  EXPECT_EQ(server.sent, std::vector<std::string>{"http://vk.com/a?q=1"});
}

TEST(FollowFetchChain, SendsNothingTheAddressRuleRefuses) {
  ScriptedRequests server;
  server.answers["http://vk.com/"] = RedirectTo("file:///etc/passwd");
  EXPECT_FALSE(FollowFetchChain("http://vk.com/", server));
  EXPECT_EQ(server.sent, std::vector<std::string>{"http://vk.com/"});
  EXPECT_FALSE(FollowFetchChain("javascript:alert(1)", server));
  EXPECT_EQ(server.sent.size(), 1u);
}

TEST(FollowFetchChain, FailsOnAnAnswerThatIsNeitherPageNorRedirect) {
  for (const ServerAnswer& answer : {ServerAnswer{404, std::nullopt}, ServerAnswer{300, "/next"}}) {
    ScriptedRequests server;
    server.answers["http://vk.com/"] = answer;
    server.answers["http://vk.com/next"] = {200, std::nullopt};
    EXPECT_FALSE(FollowFetchChain("http://vk.com/", server));
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.kept, 0);
    EXPECT_EQ(server.dropped, 1);
  }
}

// A chain of `redirects` redirects, then the page.
ScriptedRequests Chain(int redirects) {
  ScriptedRequests server;
  for (int hop = 0; hop < redirects; ++hop) {
    server.answers["http://vk.com/" + std::to_string(hop)] = RedirectTo(std::to_string(hop + 1));
  }
  server.answers["http://vk.com/" + std::to_string(redirects)] = {200, std::nullopt};
  return server;
}

TEST(FollowFetchChain, MakesAtMostTheRequestLimit) {
  ScriptedRequests at_the_limit = Chain(kMaxFetchRequests - 1);
  EXPECT_TRUE(FollowFetchChain("http://vk.com/0", at_the_limit));
  EXPECT_EQ(at_the_limit.sent.size(), static_cast<std::size_t>(kMaxFetchRequests));
  ScriptedRequests past_it = Chain(kMaxFetchRequests);
  EXPECT_FALSE(FollowFetchChain("http://vk.com/0", past_it));
  EXPECT_EQ(past_it.sent.size(), static_cast<std::size_t>(kMaxFetchRequests));
  EXPECT_EQ(past_it.kept, 0);
}

TEST(FollowFetchChain, EndsWhenARequestGetsNoAnswer) {
  ScriptedRequests server;
  EXPECT_FALSE(FollowFetchChain("http://vk.com/", server));
  EXPECT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.kept + server.dropped, 0);
}

}  // namespace
}  // namespace kloverta
