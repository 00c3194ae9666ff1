/*
 * Reads a saved page and builds a video address from the markers on its lines. A first pass joins
 * base, tag and a quality suffix; if the result is 25 characters or shorter, a second pass reads
 * the page again for the .vk.flv form. The pieces outlive the line they came from and the first
 * pass, so markers on different lines combine and the last match wins.
 */
#include "tests/support/reference_scan.h"

#include <fstream>
#include <iterator>

#include "finder/text.h"

namespace kloverta::reference {
namespace {

bool ReadWholeFile(const std::filesystem::path& page, std::string& bytes) {
  std::error_code error;
  // Opening a directory as a stream can succeed on Linux, so it is refused here; the error_code
  // form does not throw.
  if (std::filesystem::is_directory(page, error)) return false;
  std::ifstream in(page, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// A final break adds no empty line, but breaks in a row do: "a\n\rb" gives "a", "" and "b", while
// "a\r\nb" gives "a" and "b".
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r' || c == '\0') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

ScanResult ScanPage(int requested_quality, const std::filesystem::path& page, std::string_view current_address) {
  std::string CurrentAddress(current_address);
  std::string tail, video_base, video_tag, no_flv_flag, video_id;
  Pos marker_pos = 0;
  Pos quote_pos = 0;
  std::string bytes;

  if (ReadWholeFile(page, bytes)) {
    for (const std::string& line : SplitLines(bytes)) {
      marker_pos = Find(line, "playerContainerHTML");
      if (marker_pos > 0) {
        tail = Mid(line, marker_pos + 21);
        video_base = Fit(tail, Length(tail) - 10);
        video_base = Fit(video_base, Find(video_base, "video/") + 5);
      }
      marker_pos = Find(line, "vtag");
      if (marker_pos > 0) video_tag = Mid(line, marker_pos + 7, 10);
      marker_pos = Find(line, "no_flv");
      if (marker_pos > 0) no_flv_flag = Mid(line, marker_pos + 8, 1);

      if (requested_quality == 0 && Equal(no_flv_flag, "0")) CurrentAddress = video_base + video_tag + ".360.mp4";
      if (requested_quality == 0 && Equal(no_flv_flag, "1")) CurrentAddress = video_base + video_tag + ".240.mp4";
      if (requested_quality == 720) CurrentAddress = video_base + video_tag + ".720.mp4";
      if (requested_quality == 480) CurrentAddress = video_base + video_tag + ".480.mp4";
    }
  }
  // With no page read, or a quality other than 0, 480 and 720, this still holds the caller's
  // address, and a long one is returned at once.
  if (Length(CurrentAddress) > 25) return {CurrentAddress, true};

  if (ReadWholeFile(page, bytes)) {
    for (const std::string& line : SplitLines(bytes)) {
      marker_pos = Find(line, "playerContainerHTML");
      if (marker_pos > 0) {
        tail = Mid(line, marker_pos + 21);
        video_base = Fit(tail, Length(tail) - 10);
        video_base = Replace(video_base, "thumbnails", "videos");
        // Runs after the replacement, so a thumbnails/ path is also cut just behind its videos/.
        video_base = Fit(video_base, Find(video_base, "videos/") + 6);
      }
      marker_pos = Find(line, "vtag");
      if (marker_pos > 0) video_tag = Mid(line, marker_pos + 7, 13);
      marker_pos = Find(line, "vkid");
      if (marker_pos > 0) {
        video_id = Mid(line, marker_pos + 7);
        quote_pos = Find(video_id, "\"");
        // For an id followed by a quote, as in 123", quote_pos is 4 and three characters are
        // taken.
        video_id = Mid(line, marker_pos + 7, quote_pos - 1);
        CurrentAddress = video_base + video_tag + video_id + ".vk.flv";
      }
    }
  }
  return {CurrentAddress, Length(CurrentAddress) > 35};
}

}  // namespace kloverta::reference
