#include "finder/byte_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "finder/huge_pages.h"

namespace kloverta {
namespace {

std::FILE* OpenForReading(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return nullptr;
#if defined(_WIN32)
  // _wfopen shares the file for reading and takes any file name.
  return _wfopen(file.c_str(), L"rb");
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

}  // namespace

ByteStream::~ByteStream() { Close(); }

bool ByteStream::Open(const std::filesystem::path& file) {
  if (file_) std::fclose(file_);
  file_ = OpenForReading(file);
  base_ = 0;
  size_ = 0;
  eof_ = false;
  return file_ != nullptr;
}

void ByteStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  base_ = 0;
  size_ = 0;
}

bool ByteStream::ReadMore(Offset keep) {
  if (!file_ || eof_) return false;
  if (const std::size_t drop = static_cast<std::size_t>(keep - base_); drop > 0) {
    std::memmove(data_, data_ + drop, size_ - drop);
    size_ -= drop;
    base_ = keep;
  }
  if (size_ == capacity_) {
    // malloc'ed memory that is never written is never made resident, so a
    // doubled window costs only the bytes it holds.
    const std::size_t grown = std::max(kChunk, capacity_ * 2);
    char* data = static_cast<char*>(std::realloc(data_, grown));
    if (!data) {
      eof_ = true;
      return false;
    }
    data_ = data;
    capacity_ = grown;
    PreferHugePages(data_, capacity_);
  }
  const std::size_t wanted = std::min(kChunk, capacity_ - size_);
  const std::size_t got = std::fread(data_ + size_, 1, wanted, file_);
  size_ += got;
  if (got < wanted) eof_ = true;  // the end of the file, or a read error
  return got > 0;
}

bool ByteStream::Has(Offset from) {
  while (from >= read_end()) {
    if (!ReadMore(std::min(from, read_end()))) return false;
  }
  return true;
}

ByteStream::Offset ByteStream::FindTerminator(Offset from) {
  for (Offset pos = from;;) {
    if (pos < read_end()) {
      const char* first = data_ + (pos - base_);
      const char* found = FirstTerminator(first, data_ + size_);
      if (found != data_ + size_) return pos + static_cast<Offset>(found - first);
    }
    pos = std::max(pos, read_end());
    if (!ReadMore(std::min(from, read_end()))) return pos;
  }
}

ByteStream::Hit ByteStream::FindMarker(const MarkerSearch& search, Offset from, Offset limit) {
  for (;;) {
    if (from >= limit) return {kNone, 0};
    if (from < read_end()) {
      // Everything read is searched, but only hits before the limit count.
      const std::size_t before = static_cast<std::size_t>(std::min(limit, read_end()) - from);
      const MarkerSearch::Hit hit = search.Next(View(from, read_end()), 0, before);
      if (hit.at != std::string_view::npos) return {from + hit.at, hit.which};
    }
    if (limit <= read_end()) return {kNone, 0};
    // A marker may start in the last few bytes read and end in the next.
    const Offset overlap = std::min<Offset>(read_end(), search.longest() - 1);
    from = std::max(from, read_end() - overlap);
    if (!ReadMore(std::min(from, read_end()))) return {kNone, 0};
  }
}

}  // namespace kloverta
