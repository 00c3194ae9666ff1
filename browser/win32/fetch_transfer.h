// The transfer behind the Windows page fetch: WinINet's own handles, read by
// the program, and the clock of the fetch's limits that both the fetching
// thread and the thread waiting for it keep.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "browser/fetch_limits.h"

namespace kloverta::win32_detail {

// What the waiting thread and the fetching thread both read.
struct FetchState {
  explicit FetchState(const FetchLimits& fetch_limits) : limits(fetch_limits) {}

  const FetchLimits limits;
  // The waiting thread stopped waiting: the fetch is of no more use.
  std::atomic<bool> abandoned{false};
  // The request has gone out on an open connection.
  std::atomic<bool> connected{false};
  std::atomic<std::int64_t> bytes{0};
};

// "No progress" is less than a byte a second: the window restarts whenever
// at least that much has come since it began.
class Clock {
 public:
  explicit Clock(const FetchState& state) : state_(state), start_(GetTickCount64()), window_start_(start_) {}

  bool WithinLimits() { return MillisecondsLeft() > 0; }

  // Until the first limit runs out, should nothing more arrive.
  ULONGLONG MillisecondsLeft() {
    const ULONGLONG now = GetTickCount64();
    const FetchLimits& limits = state_.limits;
    const std::int64_t bytes = state_.bytes;
    if ((bytes - window_bytes_) * 1000 >= static_cast<std::int64_t>(now - window_start_)) {
      window_start_ = now;
      window_bytes_ = bytes;
    }
    ULONGLONG end =
        std::min(start_ + Milliseconds(limits.deadline_seconds), window_start_ + Milliseconds(limits.stall_seconds));
    if (!state_.connected) end = std::min(end, start_ + Milliseconds(limits.connect_timeout_seconds));
    return end > now ? end - now : 0;
  }

 private:
  static ULONGLONG Milliseconds(long seconds) { return seconds > 0 ? static_cast<ULONGLONG>(seconds) * 1000 : 0; }

  const FetchState& state_;
  const ULONGLONG start_;
  ULONGLONG window_start_;
  std::int64_t window_bytes_ = 0;
};

// Fetches `address` (Windows-1251, any fragment left out) into `file`,
// following redirects, and ends by the time `state`'s limits run out or soon
// after the fetch is abandoned. Whether the whole page is in the file; on
// failure, the file may hold part of it.
bool TransferToFile(const std::string& address, const std::wstring& file, FetchState& state);

}  // namespace kloverta::win32_detail
