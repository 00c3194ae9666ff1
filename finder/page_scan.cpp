#include "finder/page_scan.h"

#include <algorithm>
#include <array>
#include <memory>

#include "finder/block_reader.h"
#include "finder/text.h"

namespace kloverta {
namespace {

using SharedText = std::shared_ptr<const std::string>;

SharedText Share(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

Pos SizeOf(const SharedText& text) { return text ? Length(*text) : 0; }

// The markers of one pass, in the order a line is examined.
using Markers = std::array<std::string_view, 3>;
// Their 1-based positions in a line; 0 for a marker the line lacks.
using Positions = std::array<Pos, 3>;

constexpr Markers kFirstPassMarkers = {"playerContainerHTML", "vtag", "no_flv"};
constexpr Markers kSecondPassMarkers = {"playerContainerHTML", "vtag", "vkid"};

// Calls visit(line, positions) for each line of the page that holds a
// marker, in file order, with the first occurrence of each marker in it.
// Lines without a marker change nothing that a caller needs to see, and a
// page may have millions of them, so they are skipped without being split:
// every marker is searched for across a whole run of lines, and a marker
// holds no terminator, so an occurrence always lies inside one line.
// Returns whether the page held a line (false when it does not open).
template <typename Visit>
bool ForEachMarkerLine(const std::filesystem::path& page, const Markers& markers, Visit visit) {
  BlockReader reader(page);
  bool had_line = false;
  std::string_view block;
  while (reader.Next(block)) {
    had_line = true;
    const auto find_from = [&](std::size_t m, std::size_t from) { return block.find(markers[m], from); };
    std::array<std::size_t, 3> next{};  // each marker's first occurrence at or after `done`
    for (std::size_t m = 0; m < markers.size(); ++m) next[m] = find_from(m, 0);
    for (std::size_t done = 0;;) {
      const std::size_t hit = *std::min_element(next.begin(), next.end());
      if (hit == std::string_view::npos) break;
      const char* base = block.data();
      const char* before = LastTerminator(base + done, base + hit);
      const std::size_t start = before ? static_cast<std::size_t>(before + 1 - base) : done;
      const std::size_t stop = static_cast<std::size_t>(FirstTerminator(base + hit, base + block.size()) - base);
      Positions at{};
      for (std::size_t m = 0; m < markers.size(); ++m) {
        if (next[m] < stop) at[m] = static_cast<Pos>(next[m] - start) + 1;
      }
      visit(block.substr(start, stop - start), at);
      done = stop;
      for (std::size_t m = 0; m < markers.size(); ++m) {
        if (next[m] < stop) next[m] = find_from(m, stop);
      }
    }
  }
  return had_line;
}

// CurrentAddress as the pieces it was last assembled from. The first pass
// assembles it after every line; copying a long video_base each time would
// make the scan quadratic in the page's size.
struct Address {
  SharedText base;
  std::string tag;
  SharedText id;
  std::string_view suffix;

  Pos Size() const { return SizeOf(base) + Length(tag) + SizeOf(id) + Length(suffix); }
  std::string Text() const {
    std::string text;
    text.reserve(static_cast<std::size_t>(Size()));
    if (base) text += *base;
    text += tag;
    if (id) text += *id;
    text += suffix;
    return text;
  }
};

// The rest of the line from 21 characters after the marker, less its last
// 10 characters.
std::string_view ShortenedTail(std::string_view line, Pos marker_pos) {
  const std::string_view tail = Mid(line, marker_pos + 21);
  return Mid(tail, 1, Length(tail) - 10);  // fit(tail, length - 10) never pads
}

// Everything up to and including the first "video/".
SharedText FirstPassBase(std::string_view line, Pos marker_pos) {
  const std::string_view shortened = ShortenedTail(line, marker_pos);
  return Share(Fit(shortened, Find(shortened, "video/") + 5));
}

// The same from the thumbnails' folder, which sits next to the videos'.
SharedText SecondPassBase(std::string_view line, Pos marker_pos) {
  std::string base = Replace(ShortenedTail(line, marker_pos), "thumbnails", "videos");
  const Pos cut = Find(base, "videos/") + 6;
  base.resize(static_cast<std::size_t>(cut), ' ');  // fit(base, cut) without a second copy
  return Share(std::move(base));
}

class PageScan {
 public:
  PageScan(int requested_quality, std::string_view current_address)
      : requested_quality_(requested_quality), current_address_{Share(std::string(current_address)), {}, {}, {}} {}

  void FirstPass(const std::filesystem::path& page) {
    const bool had_line = ForEachMarkerLine(page, kFirstPassMarkers, [this](std::string_view line, const Positions& at) {
      if (at[0] > 0) video_base_ = FirstPassBase(line, at[0]);
      if (at[1] > 0) video_tag_ = Mid(line, at[1] + 7, 10);
      if (at[2] > 0) no_flv_flag_ = Mid(line, at[2] + 8, 1);
      Assemble();
    });
    // The address is assembled after every line, but after a line without a
    // marker the values are those of the line before, and so is the result.
    // What remains is the assembly after the last line, which also covers a
    // page without any marker line.
    if (had_line) Assemble();
  }

  void SecondPass(const std::filesystem::path& page) {
    ForEachMarkerLine(page, kSecondPassMarkers, [this](std::string_view line, const Positions& at) {
      if (at[0] > 0) video_base_ = SecondPassBase(line, at[0]);
      if (at[1] > 0) video_tag_ = Mid(line, at[1] + 7, 13);
      if (at[2] > 0) {
        const Pos quote_pos = Find(Mid(line, at[2] + 7), "\"");
        video_id_ = Share(std::string(Mid(line, at[2] + 7, quote_pos - 1)));
        current_address_ = {video_base_, video_tag_, video_id_, ".vk.flv"};
      }
    });
  }

  const Address& current_address() const { return current_address_; }

 private:
  void Assemble() {
    std::string_view suffix;
    if (requested_quality_ == kQuality720) {
      suffix = ".720.mp4";
    } else if (requested_quality_ == kQuality480) {
      suffix = ".480.mp4";
    } else if (requested_quality_ == kQualityAuto && no_flv_flag_ == "0") {
      suffix = ".360.mp4";
    } else if (requested_quality_ == kQualityAuto && no_flv_flag_ == "1") {
      suffix = ".240.mp4";
    } else {
      return;
    }
    current_address_ = {video_base_, video_tag_, nullptr, suffix};
  }

  int requested_quality_;
  SharedText video_base_;
  std::string video_tag_;
  std::string no_flv_flag_;
  SharedText video_id_;
  Address current_address_;
};

}  // namespace

ScanResult ScanFetchedPage(int requested_quality, const std::filesystem::path& page,
                           std::string_view current_address) {
  PageScan scan(requested_quality, current_address);
  scan.FirstPass(page);
  if (scan.current_address().Size() > 25) return {scan.current_address().Text(), true};
  scan.SecondPass(page);
  return {scan.current_address().Text(), scan.current_address().Size() > 35};
}

}  // namespace kloverta
