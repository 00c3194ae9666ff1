// The page download of the Windows views: the wait for the transfer
// (fetch_transfer.h) and the file it hands over, with the limits as a
// parameter, so that they can be tried out with small values.
#pragma once

#include <filesystem>
#include <string_view>

#include "browser/fetch_limits.h"

namespace kloverta::win32_detail {

// Fetches the whole of `address` (Windows-1251) into `file`, within
// `limits`, over http and https only, redirects included. Any failure (no
// connection, an answer the chain refuses, a transfer cut short, over a
// limit, another scheme) leaves no file. Returns whether the page is there.
bool FetchToFile(std::string_view address, const std::filesystem::path& file, const FetchLimits& limits);

// BrowserView::DownloadPage: FetchToFile within the program's limits.
void DownloadPage(std::string_view address, const std::filesystem::path& file);

// How many fetches given up on are still running on their own threads.
int AbandonedFetchesRunning();

}  // namespace kloverta::win32_detail
