#include "browser/fetch_chain.h"

#include "browser/fetch_limits.h"
#include "finder/web_address.h"

namespace kloverta {
namespace {

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string PercentEncode(std::string_view text, bool (*needs_escape)(unsigned char byte)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (needs_escape(byte)) {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeNonAscii(std::string_view text) {
  return PercentEncode(text, [](unsigned char byte) { return byte >= 0x80; });
}

AnswerVerdict JudgeAnswer(const ServerAnswer& answer) {
  if (answer.status >= 200 && answer.status < 300) return {AnswerVerdict::Kind::kPage, {}};
  // The length is the header's as it came: what WinINet cuts short.
  if (IsFollowedRedirect(answer.status) && answer.location && !answer.location->empty() &&
      answer.location->size() <= kMaxLocationLength) {
    return {AnswerVerdict::Kind::kFollow, EscapeNonAscii(*answer.location)};
  }
  return {AnswerVerdict::Kind::kFail, {}};
}

bool FollowFetchChain(const std::string& first, FetchRequests& requests) {
  std::string address(WithoutFragment(first));
  for (int sent = 0; sent < kMaxFetchRequests; ++sent) {
    if (!IsFetchableAddress(address)) return false;
    const std::optional<ServerAnswer> answer = requests.Send(address);
    if (!answer) return false;
    const AnswerVerdict verdict = JudgeAnswer(*answer);
    if (verdict.kind == AnswerVerdict::Kind::kPage) return requests.KeepBody();
    requests.DropBody();
    if (verdict.kind == AnswerVerdict::Kind::kFail) return false;
    address = ResolveRedirect(verdict.location, address);
  }
  return false;
}

}  // namespace kloverta
