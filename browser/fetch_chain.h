// What a page fetch makes of the server's answers, written once for every
// platform: which answer is the page, which one names the next address, and
// which one ends the fetch in failure; and the chain of requests that follows
// them within the request limit. A backend only sends one request at a time
// and reads its body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kloverta {

// The answer to one request, as far as the rule looks at it.
struct ServerAnswer {
  // 0 when what came back was no HTTP answer.
  long status = 0;
  // The Location header's value, byte for byte as it came; nullopt when
  // there is none.
  std::optional<std::string> location;
};

struct AnswerVerdict {
  enum class Kind { kPage, kFollow, kFail };
  Kind kind;
  // kFollow: where to, as the Location names it, with every byte outside
  // ASCII percent-encoded, as the view reads it; still to be resolved and
  // judged by the address rule.
  std::string location;
};

// 2xx is the page, an empty one included. 301, 302, 303, 307 and 308 with a
// Location of at most kMaxLocationLength bytes are followed. Everything else
// fails: another 3xx (300, 304, ...), a redirect without a Location or with
// an empty or longer one, 1xx, 400 and above, no answer.
AnswerVerdict JudgeAnswer(const ServerAnswer& answer);

// Every byte that `needs_escape` names as %XX, the rest unchanged.
std::string PercentEncode(std::string_view text, bool (*needs_escape)(unsigned char byte));

// Every byte outside ASCII as %XX, the rest unchanged.
std::string EscapeNonAscii(std::string_view text);

// A backend's part of one fetch.
class FetchRequests {
 public:
  virtual ~FetchRequests() = default;
  // Sends one request for `address` and reads the head of its answer;
  // nullopt when none came or the fetch is to end (a limit, a quit request).
  virtual std::optional<ServerAnswer> Send(const std::string& address) = 0;
  // The last answer is the page: whether its whole body is in the file,
  // every byte counted against the limits before it was written.
  virtual bool KeepBody() = 0;
  // The last answer is not the page: whatever is left of its body is done
  // with.
  virtual void DropBody() {}
};

// Fetches from `first` (as the backend sends it) until an answer is the page
// or the fetch fails, with at most kMaxFetchRequests requests. Every address
// sent is one IsFetchableAddress takes, without its fragment, which never
// travels; a redirect's target is its Location resolved against the address
// that named it (ResolveRedirect). Whether the page is whole in the file.
bool FollowFetchChain(const std::string& first, FetchRequests& requests);

}  // namespace kloverta
