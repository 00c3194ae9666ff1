#include "finder/page_scan.h"

#include <memory>
#include <optional>

#include "finder/byte_search.h"
#include "finder/byte_stream.h"
#include "finder/huge_pages.h"
#include "finder/text.h"

namespace kloverta {
namespace {

SharedText Share(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return {shared, *shared};
}

// The markers, and where each one's first occurrence in a line is: a 1-based
// position, 0 for a marker the line lacks. The first pass looks for the
// first three, the second for the first two and "vkid".
constexpr MarkerSearch::Markers kMarkers = {"playerContainerHTML", "vtag", "no_flv", "vkid"};
enum Marker { kPlayer, kTag, kNoFlv, kVkid };
using Positions = std::array<Pos, 4>;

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

// The rest of the line from 21 characters after the marker, less its last
// 10 characters.
std::string_view ShortenedTail(std::string_view line, Pos marker_pos) {
  const std::string_view tail = Mid(line, marker_pos + 21);
  return Mid(tail, 1, Length(tail) - 10);  // fit(tail, length - 10) never pads
}

// Where the folder names that the passes cut at first occur in a shortened
// tail (1-based, 0 when absent). A tail can be most of a long line, so they
// are all found in one sweep.
struct Folders {
  Pos video = 0;           // "video/"
  Pos videos = 0;          // "videos/"
  Pos thumbnails_dir = 0;  // "thumbnails/"
};

Folders FindFolders(std::string_view shortened) {
  static const MarkerSearch search({"video/", "videos/", "thumbnails/", "thumbnails/"});
  std::array<Pos, 4> first{};
  for (auto hit = search.Next(shortened, 0); hit.at != std::string_view::npos;
       hit = search.Next(shortened, hit.at + 1)) {
    if (first[hit.which] == 0) first[hit.which] = static_cast<Pos>(hit.at) + 1;
    if (first[0] > 0 && first[1] > 0 && first[2] > 0) break;
  }
  return {first[0], first[1], first[2]};
}

// Everything up to and including the first "video/": a part of the line
// itself, or, without "video/", 5 characters padded with spaces.
SharedText FirstPassBase(const ByteStream& bytes, std::string_view shortened, const Folders& folders) {
  if (folders.video == 0) return Share(Fit(shortened, 5));
  return bytes.Share(Mid(shortened, 1, folders.video + 5));  // = fit(shortened, find(shortened, "video/") + 5)
}

// The same from the thumbnails' folder, which sits next to the videos':
// fit(replace(shortened, "thumbnails", "videos"), find(that, "videos/") + 6),
// without replacing in more of a long tail than is kept. No two occurrences
// of "thumbnails", nor one of it and one of "videos/", can overlap, so a
// "videos/" in the replaced text is either one that was there or a
// "thumbnails/" replaced, and a cut after either splits no occurrence.
SharedText SecondPassBase(std::string_view shortened, const Folders& folders) {
  Pos kept = folders.videos > 0 ? folders.videos + 6 : 0;  // the characters of `shortened` that the result comes from
  if (folders.thumbnails_dir > 0 && (kept == 0 || folders.thumbnails_dir + 10 < kept)) {
    kept = folders.thumbnails_dir + 10;
  }
  if (kept == 0) {
    // No "videos/": the first 6 characters, which a "thumbnails" starting
    // after the sixth cannot change.
    return Share(Fit(Replace(Mid(shortened, 1, 15), "thumbnails", "videos"), 6));
  }
  return Share(Replace(Mid(shortened, 1, kept), "thumbnails", "videos"));
}

// A text assembled from pieces, so that the first pass can assemble
// CurrentAddress after every line: copying a long video_base each time
// would make the scan quadratic in the page's size.
struct Address {
  SharedText base;
  std::string tag;
  std::string id;
  std::string_view suffix;

  Pos Size() const { return Length(base.text) + Length(tag) + Length(id) + Length(suffix); }
  template <typename Write>
  void WritePieces(Write write) const {
    for (std::string_view piece : {base.text, std::string_view(tag), std::string_view(id), suffix}) {
      if (!piece.empty()) write(piece);
    }
  }
  std::string Text() const {
    std::string text;
    // Larger than a text can be only in theory: appending then fails.
    if (Size() <= static_cast<Pos>(text.max_size())) text.reserve(static_cast<std::size_t>(Size()));
    PreferHugePages(text.data(), text.capacity());
    WritePieces([&text](std::string_view piece) { text.append(piece); });
    return text;
  }
};

struct Decision {
  Address address;
  bool navigate;
};

// The scan. Both passes read the same bytes, so the page is read once: the
// second pass's work is done on the same sweep, its values kept apart, and
// where it would still see a value the first pass left (before its own first
// "playerContainerHTML" or "vtag" line) that value is taken at the end.
class PageScan {
 public:
  PageScan(int requested_quality, std::string_view current_address)
      : requested_quality_(requested_quality), current_address_{Share(std::string(current_address)), {}, {}, {}} {}

  // False when a read error cut the page short: what was read of it is
  // then no answer.
  bool Read(const std::filesystem::path& page) {
    ByteStream bytes;
    if (!bytes.Open(page)) return true;  // both passes are skipped
    const MarkerSearch search(kMarkers);
    const bool had_line = ForEachMarkerLine(bytes, search, [&](std::string_view line, const Positions& at) {
      if (at[kPlayer] > 0) {
        const std::string_view shortened = ShortenedTail(line, at[kPlayer]);
        const Folders folders = FindFolders(shortened);
        video_base_ = FirstPassBase(bytes, shortened, folders);
        second_pass_base_ = SecondPassBase(shortened, folders);
      }
      FirstPassLine(line, at);
      SecondPassLine(line, at);
    });
    // The first pass assembles the address after every line, but after a
    // line without a marker the values are those of the line before, and so
    // is the result. What remains is the assembly after the last line, which
    // also covers a page without any marker line.
    if (had_line) Assemble();
    // The address may share bytes that the mapping has let go; they are
    // read back now, while a read error can still count.
    return !bytes.failed() && bytes.Reload(video_base_.text) && bytes.Reload(current_address_.base.text);
  }

  Decision Decide() const {
    if (current_address_.Size() > 25) return {current_address_, true};
    if (!vkid_line_) return {current_address_, false};  // the second pass changes nothing
    Address address{vkid_line_->base.value_or(video_base_), vkid_line_->tag.value_or(video_tag_), vkid_line_->id,
                    ".vk.flv"};
    const bool navigate = address.Size() > 35;
    return {std::move(address), navigate};
  }

 private:
  // Each pass's video_base is set before these, from the same tail.
  void FirstPassLine(std::string_view line, const Positions& at) {
    if (at[kTag] > 0) video_tag_ = Mid(line, at[kTag] + 7, 10);
    if (at[kNoFlv] > 0) no_flv_flag_ = Mid(line, at[kNoFlv] + 8, 1);
    Assemble();
  }

  // A "vkid" line sets the address from video_base and video_tag as they
  // are then; the last such line decides.
  void SecondPassLine(std::string_view line, const Positions& at) {
    if (at[kTag] > 0) second_pass_tag_ = std::string(Mid(line, at[kTag] + 7, 13));
    if (at[kVkid] > 0) {
      const Pos quote_pos = Find(Mid(line, at[kVkid] + 7), "\"");
      // video_id: the value up to the next double quote.
      vkid_line_ = {second_pass_base_, second_pass_tag_, std::string(Mid(line, at[kVkid] + 7, quote_pos - 1))};
    }
  }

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
    current_address_.suffix = suffix;
  }

  int requested_quality_;
  // The first pass's values.
  SharedText video_base_;
  std::string video_tag_;
  std::string no_flv_flag_;
  Address current_address_;
  // The second pass's values; unset while they are still the first's.
  std::optional<SharedText> second_pass_base_;
  std::optional<std::string> second_pass_tag_;
  struct VkidLine {
    std::optional<SharedText> base;
    std::optional<std::string> tag;
    std::string id;
  };
  std::optional<VkidLine> vkid_line_;  // the last one
};

}  // namespace

namespace {

struct Outcome {
  Decision decision;
  bool read_error;
};

Outcome Scan(int requested_quality, const std::filesystem::path& page, std::string_view current_address) {
  PageScan scan(requested_quality, current_address);
  if (scan.Read(page)) return {scan.Decide(), false};
  // As for a download that failed: both passes skipped.
  return {PageScan(requested_quality, current_address).Decide(), true};
}

}  // namespace

ScanResult ScanFetchedPage(int requested_quality, const std::filesystem::path& page, std::string_view current_address) {
  const Decision decision = Scan(requested_quality, page, current_address).decision;
  return {decision.address.Text(), decision.navigate};
}

WrittenScan ScanFetchedPageInto(int requested_quality, const std::filesystem::path& page,
                                std::string_view current_address, const std::function<void(std::string_view)>& write) {
  const Outcome outcome = Scan(requested_quality, page, current_address);
  outcome.decision.address.WritePieces(write);
  return {outcome.decision.navigate, outcome.read_error};
}

}  // namespace kloverta
