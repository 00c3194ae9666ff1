// The address of the video site's search page for some words.
#pragma once

#include <string>
#include <string_view>

namespace kloverta {

// The video site's host.
inline constexpr std::string_view site_host = "vk.com";

// Removes spaces (code 32 only) from both ends; tabs and inner spaces stay.
std::string TrimSpaces(std::string_view words);
// The search address; the words go in unchanged, with no escaping.
std::string SearchAddress(std::string_view words);

}  // namespace kloverta
