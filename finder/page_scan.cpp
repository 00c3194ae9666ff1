#include "finder/page_scan.h"

#include <memory>

#include "finder/byte_search.h"
#include "finder/byte_stream.h"
#include "finder/huge_pages.h"
#include "finder/text.h"

namespace kloverta {
namespace {

using SharedText = std::shared_ptr<const std::string>;

SharedText Share(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// The 1-based position of each marker's first occurrence in a line; 0 for a
// marker the line lacks.
using Positions = std::array<Pos, 3>;

// The markers of each pass, in the order a line is examined.
constexpr MarkerSearch::Markers kFirstPassMarkers = {"playerContainerHTML", "vtag", "no_flv"};
constexpr MarkerSearch::Markers kSecondPassMarkers = {"playerContainerHTML", "vtag", "vkid"};

// Calls visit(line, positions) for each line of the page that holds a
// marker, in file order. Lines without one change nothing, and a page may
// have millions of them, so they are never split out: the markers are
// searched for across the bytes as they stream past (a marker holds no
// terminator, so an occurrence always lies inside one line), and only a line
// with an occurrence is delimited. It is handed over from its first marker
// on, with the positions counted from there: everything the scan takes from
// a line lies after a marker, so the bytes before it need not be kept.
// Returns whether the page held a line.
template <typename Visit>
bool ForEachMarkerLine(ByteStream& page, const MarkerSearch& search, Visit visit) {
  using Offset = ByteStream::Offset;
  const bool had_line = page.Has(0);
  for (ByteStream::Hit hit = page.FindMarker(search, 0); hit.at != ByteStream::kNone;) {
    const Offset start = hit.at;
    const Offset stop = page.FindTerminator(start);
    Positions at{};
    for (; hit.at != ByteStream::kNone; hit = page.FindMarker(search, hit.at + 1, stop)) {
      if (at[hit.which] == 0) at[hit.which] = static_cast<Pos>(hit.at - start) + 1;
    }
    visit(page.View(start, stop), at);
    hit = page.FindMarker(search, stop);
  }
  return had_line;
}

// CurrentAddress as the pieces it was last assembled from. The first pass
// assembles it after every line; copying a long video_base each time would
// make the scan quadratic in the page's size.
struct Address {
  SharedText base;  // video_base, or the whole text before the scan
  std::string tag;
  std::string id;
  std::string_view suffix;

  Pos Size() const { return (base ? Length(*base) : 0) + Length(tag) + Length(id) + Length(suffix); }
  std::string Text() const {
    std::string text;
    text.reserve(static_cast<std::size_t>(Size()));
    PreferHugePages(text.data(), text.capacity());
    if (base) text += *base;
    text.append(tag).append(id).append(suffix);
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
    if (!reader_.Open(page)) return;
    const bool had_line = ForEachMarkerLine(reader_, first_pass_, [this](std::string_view line, const Positions& at) {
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
    if (!reader_.Open(page)) return;
    ForEachMarkerLine(reader_, second_pass_, [this](std::string_view line, const Positions& at) {
      if (at[0] > 0) video_base_ = SecondPassBase(line, at[0]);
      if (at[1] > 0) video_tag_ = Mid(line, at[1] + 7, 13);
      if (at[2] > 0) {
        // video_id is the value up to the next double quote; it is used for
        // nothing but this address.
        const Pos quote_pos = Find(Mid(line, at[2] + 7), "\"");
        current_address_ = {video_base_, video_tag_, std::string(Mid(line, at[2] + 7, quote_pos - 1)), ".vk.flv"};
      }
    });
  }

  Pos AddressLength() const { return current_address_.Size(); }

  std::string TakeAddress() {
    reader_.Close();  // the page's longest line need not be held any more
    return current_address_.Text();
  }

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
    current_address_.base = video_base_;
    current_address_.tag = video_tag_;
    current_address_.id.clear();
    current_address_.suffix = suffix;
  }

  int requested_quality_;
  const MarkerSearch first_pass_{kFirstPassMarkers};
  const MarkerSearch second_pass_{kSecondPassMarkers};
  ByteStream reader_;  // one window for both passes
  SharedText video_base_;
  std::string video_tag_;
  std::string no_flv_flag_;
  Address current_address_;
};

}  // namespace

ScanResult ScanFetchedPage(int requested_quality, const std::filesystem::path& page,
                           std::string_view current_address) {
  PageScan scan(requested_quality, current_address);
  scan.FirstPass(page);
  if (scan.AddressLength() > 25) return {scan.TakeAddress(), true};
  scan.SecondPass(page);
  const bool navigate = scan.AddressLength() > 35;
  return {scan.TakeAddress(), navigate};
}

}  // namespace kloverta
