// Random pages made of the pieces the scan looks for, for the differential
// test and the fuzzers' seed corpus.
#pragma once

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace kloverta::testing {

inline std::string RandomPage(std::mt19937& random, std::size_t pieces) {
  static constexpr std::array<std::string_view, 30> kPieces = {
      "playerContainerHTML",
      "playerContainerHTML\":\"http:\\/\\/cs1.vk.me\\/u1\\/video\\/",
      "vtag",
      "\"vtag\":\"",
      "no_flv",
      "\"no_flv\":0",
      "\"no_flv\":1",
      "\"no_flv\":",
      "vkid",
      "\"vkid\":\"",
      "video/",
      "videos/",
      "thumbnails",
      "Thumbnails",
      "thumbnails/",
      "\"",
      "\"\"",
      "\n",
      "\r",
      "\r\n",
      "\n\r",
      std::string_view("\0", 1),
      "0123456789abcdef",
      "x",
      "<div class=\"a\">",
      "\xEA\xE2\xED \xC2\xE8\xE4\xE5\xEE",
      "\xFF\x98\x80",
      "  ",
      "\t",
      "http://vk.com/video_ext.php?oid=1&id=2"};
  std::string page;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (random() % 16 == 0) {
      page.append(random() % 200, static_cast<char>('a' + random() % 26));  // a longer tail
    } else {
      page += kPieces[random() % kPieces.size()];
    }
  }
  return page;
}

}  // namespace kloverta::testing
