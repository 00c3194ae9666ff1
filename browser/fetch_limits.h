// The limits of the page fetch, the same on every platform.
//
// The server at the other end may be hostile, and the fetch blocks the event
// loop: whatever it sends, the program is free again within these limits.
#pragma once

#include <cstdint>

namespace kloverta {

struct FetchLimits {
  long connect_timeout_seconds;
  // The fetch fails when less than a byte a second arrives for this long.
  long stall_seconds;
  // The whole fetch, redirects included, ends by then whatever arrives.
  long deadline_seconds;
  std::int64_t max_bytes;
};

inline constexpr FetchLimits kFetchLimits{
    .connect_timeout_seconds = 15,
    .stall_seconds = 20,
    .deadline_seconds = 60,
    .max_bytes = std::int64_t{64} << 20,
};

// Only these are fetched, redirects included. Which answers are the page,
// which are followed and which fail is browser/fetch_chain.h's to say.
inline constexpr const char* kFetchSchemes = "http,https";
// The first request and at most 20 redirects, as libcurl and browsers allow.
inline constexpr int kMaxFetchRequests = 21;

}  // namespace kloverta
