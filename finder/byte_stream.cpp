#include "finder/byte_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "finder/huge_pages.h"

#if (defined(__unix__) || defined(__APPLE__)) && !defined(KLOVERTA_NO_MAP)
#define KLOVERTA_MAP 1
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

ByteStream::Memory::~Memory() {
#if defined(KLOVERTA_MAP)
  if (mapped) {
    munmap(data, mapped);
    return;
  }
#endif
  std::free(data);
}

ByteStream::~ByteStream() { Close(); }

bool ByteStream::Open(const std::filesystem::path& file) {
  Close();
  file_ = OpenForReading(file);
  if (!file_) return false;
  if (!Map()) memory_ = std::make_shared<Memory>();
  return true;
}

void ByteStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  memory_.reset();
  data_ = nullptr;
  capacity_ = 0;
  base_ = 0;
  size_ = 0;
  eof_ = false;
  is_mapped_ = false;
  given_back_ = 0;
}

bool ByteStream::Map() {
#if defined(KLOVERTA_MAP)
  // A file that changed size while mapped could fault; the pages the scan
  // reads are its own download, which nothing else touches.
  struct stat info {};
  const int fd = fileno(file_);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (static_cast<Offset>(size) != static_cast<Offset>(info.st_size)) return false;
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  memory_ = std::make_shared<Memory>();
  memory_->data = data_ = static_cast<char*>(data);
  memory_->mapped = capacity_ = size;
  is_mapped_ = true;
  return true;
#else
  return false;
#endif
}

bool ByteStream::MapMore([[maybe_unused]] Offset keep) {
  if (size_ == capacity_) {
    eof_ = true;
    return false;
  }
#if defined(KLOVERTA_MAP)
  // The pages behind `keep` are the file's: letting them go costs nothing,
  // and they come back from the file should a shared text be read again.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t behind = static_cast<std::size_t>(keep) / page * page;
  if (behind >= given_back_ + 2 * kMapStep) {
    madvise(data_ + given_back_, behind - given_back_, MADV_DONTNEED);
    given_back_ = behind;
  }
#endif
  size_ = std::min(capacity_, size_ + kMapStep);
  return true;
}

bool ByteStream::ReadMore(Offset keep) {
  if (!file_ || eof_) return false;
  if (is_mapped_) return MapMore(keep);
  const std::size_t drop = static_cast<std::size_t>(keep - base_);
  const std::size_t kept = size_ - drop;
  if (memory_.use_count() > 1) {
    // A text shared out of the window still uses it: go on in a new one.
    auto fresh = std::make_shared<Memory>();
    fresh->data = static_cast<char*>(std::malloc(std::max(kChunk, kept)));
    if (!fresh->data) {
      eof_ = true;
      return false;
    }
    std::memcpy(fresh->data, data_ + drop, kept);
    memory_ = std::move(fresh);
    data_ = memory_->data;
    capacity_ = std::max(kChunk, kept);
  } else if (drop > 0) {
    std::memmove(data_, data_ + drop, kept);
  }
  base_ = keep;
  size_ = kept;
  if (size_ == capacity_) {
    // malloc'ed memory that is never written is never made resident, so a
    // doubled window costs only the bytes it holds.
    const std::size_t grown = std::max(kChunk, capacity_ * 2);
    char* data = static_cast<char*>(std::realloc(data_, grown));
    if (!data) {
      eof_ = true;
      return false;
    }
    memory_->data = data_ = data;
    capacity_ = grown;
    PreferHugePages(data_, capacity_);
  }
  const std::size_t wanted = std::min(kChunk, capacity_ - size_);
  const std::size_t got = std::fread(data_ + size_, 1, wanted, file_);
  size_ += got;
  if (got < wanted) eof_ = true;  // the end of the file, or a read error
  return got > 0;
}

SharedText ByteStream::Share(std::string_view part) const {
  // Below this a copy costs less than the window it would keep. The fuzzers
  // share from a few bytes on.
#if defined(KLOVERTA_SHARE_FROM)
  constexpr std::size_t kShareFrom = KLOVERTA_SHARE_FROM;
#else
  constexpr std::size_t kShareFrom = std::size_t{1} << 20;
#endif
  if (part.size() >= kShareFrom || (is_mapped_ && part.size() >= kShareFrom / 16)) return {memory_, part};
  auto copy = std::make_shared<const std::string>(part);
  return {copy, *copy};
}

bool ByteStream::HasAfterReading(Offset from) {
  while (from >= read_end()) {
    if (!ReadMore(std::min(from, read_end()))) return false;
  }
  return true;
}

ByteStream::Offset ByteStream::FindTerminatorAfterReading(Offset from) {
  // What is already held has no terminator after `from`.
  for (Offset pos = std::max(from, read_end());;) {
    if (!ReadMore(std::min(from, read_end()))) return pos;
    const char* first = data_ + (pos - base_);
    const char* found = FirstTerminator(first, data_ + size_);
    if (found != data_ + size_) return pos + static_cast<Offset>(found - first);
    pos = read_end();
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
