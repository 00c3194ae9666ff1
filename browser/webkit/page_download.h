// The transfer behind DownloadPage, with its limits, so that they can be
// tried out with small values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kloverta::webkit_detail {

struct DownloadLimits {
  long connect_timeout_seconds;
  // The transfer fails when less than a byte a second arrives for this long.
  long stall_seconds;
  std::int64_t max_bytes;
};

// A server that accepts and then stalls, or sends without end, cannot hold
// the program up for long.
inline constexpr DownloadLimits kDownloadLimits{
    .connect_timeout_seconds = 15,
    .stall_seconds = 20,
    .max_bytes = std::int64_t{64} << 20,
};

struct PageRequest {
  std::string address;  // UTF-8, as sent
  std::string user_agent;
  // Cookies in the Netscape cookie-file format, one a line.
  std::vector<std::string> cookies;
};

// Fetches the whole address into `file`, following redirects over http and
// https only. Any failure (no connection, an error status, a transfer cut
// short or over a limit, another scheme) leaves no file.
bool FetchToFile(const PageRequest& request, const std::filesystem::path& file, const DownloadLimits& limits);

}  // namespace kloverta::webkit_detail
