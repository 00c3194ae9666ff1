#include "finder/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "finder/huge_pages.h"

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if (defined(__unix__) || defined(__APPLE__)) && !defined(KLOVERTA_NO_MAP)
#define KLOVERTA_MAP 1
#include <sys/mman.h>
#endif

namespace kloverta {
namespace {

#if defined(_WIN32)

bool OpenForReading(const std::filesystem::path& file, ByteStream::File& handle) {
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return false;
  // Shared for reading and writing, as the C library's fopen shares a file;
  // the wide name takes any file name.
  HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  handle = opened;
  return true;
}

void CloseFile(ByteStream::File handle) { CloseHandle(handle); }

ByteStream::Offset FileSize(ByteStream::File handle) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(handle, &size) && size.QuadPart > 0 ? static_cast<ByteStream::Offset>(size.QuadPart) : 0;
}

std::ptrdiff_t ReadFromFile(ByteStream::File handle, char* into, std::size_t size) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (!ReadFile(handle, into, wanted, &got, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(got);
}

#else

bool OpenForReading(const std::filesystem::path& file, ByteStream::File& descriptor) {
  const int opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) return false;
  struct stat info {};
  if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(opened);
    return false;
  }
  descriptor = opened;
  return true;
}

void CloseFile(ByteStream::File descriptor) { ::close(descriptor); }

std::ptrdiff_t ReadFromFile(ByteStream::File descriptor, char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(descriptor, into, std::min<std::size_t>(size, std::size_t{1} << 30));
    if (got >= 0 || errno != EINTR) return got;
  }
}

#endif

#if defined(KLOVERTA_MAP) && defined(MADV_POPULATE_READ)
// A read error in a mapped file would otherwise show only when its bytes are
// first touched, as a signal that ends the program.
bool LoadMapped(const char* mapping, std::size_t from, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t first = from / page * page;  // the mapping starts on a page
  return madvise(const_cast<char*>(mapping) + first, size + (from - first), MADV_POPULATE_READ) == 0;
}

bool CanLoadMapped(const char* mapping) {
  return madvise(const_cast<char*>(mapping), 0, MADV_POPULATE_READ) == 0;  // EINVAL before Linux 5.14
}
#else
bool LoadMapped(const char*, std::size_t, std::size_t) { return false; }
[[maybe_unused]] bool CanLoadMapped(const char*) { return false; }
#endif

}  // namespace

ByteStream::Reading ByteStream::reading = {ReadFromFile, LoadMapped};

ByteStream::Memory::~Memory() {
#if defined(_WIN32)
  if (reserved) {
    VirtualFree(data, 0, MEM_RELEASE);
    return;
  }
#endif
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
  is_open_ = OpenForReading(file, file_);
  if (!is_open_) return false;
#if defined(_WIN32)
  file_size_ = FileSize(file_);
#endif
  if (!Map()) memory_ = std::make_shared<Memory>();
  return true;
}

void ByteStream::Close() {
  if (is_open_) CloseFile(file_);
  file_ = {};
  is_open_ = false;
  memory_.reset();
  data_ = nullptr;
  capacity_ = 0;
  base_ = 0;
  size_ = 0;
  eof_ = false;
  failed_ = false;
  is_mapped_ = false;
  given_back_ = 0;
  file_size_ = 0;
}

bool ByteStream::Fail() {
  failed_ = eof_ = true;
  return false;
}

bool ByteStream::Map() {
#if defined(KLOVERTA_MAP)
  // A file that changed size while mapped could fault; the pages the scan
  // reads are its own download, which nothing else touches. Where the
  // system cannot read a mapping's pages ahead and report an error, the
  // file is read instead.
  struct stat info {};
  if (fstat(file_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (static_cast<Offset>(size) != static_cast<Offset>(info.st_size)) return false;
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file_, 0);
  if (data == MAP_FAILED) return false;
  memory_ = std::make_shared<Memory>();
  memory_->data = static_cast<char*>(data);
  memory_->mapped = size;
  if (!CanLoadMapped(memory_->data)) {
    memory_.reset();
    return false;
  }
  data_ = memory_->data;
  capacity_ = size;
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
  if (behind > given_back_ && behind - given_back_ >= 2 * kMapStep) {
    madvise(data_ + given_back_, behind - given_back_, MADV_DONTNEED);
    given_back_ = behind;
  }
#endif
  const std::size_t step = std::min(kMapStep, capacity_ - size_);
  if (!reading.load(data_, size_, step)) return Fail();
  size_ += step;
  return true;
}

bool ByteStream::Reload(std::string_view shared) {
  if (!is_mapped_ || shared.empty() || shared.data() < data_ || shared.data() >= data_ + capacity_) return true;
  const auto from = static_cast<std::size_t>(shared.data() - data_);
  if (from >= given_back_) return true;  // never let go
  const std::size_t size = std::min(shared.size(), given_back_ - from);
  return reading.load(data_, from, size) || Fail();
}

// Drops the bytes before `keep` and makes room for at least one more byte.
bool ByteStream::MakeRoom(Offset keep) {
  const std::size_t drop = static_cast<std::size_t>(keep - base_);
  const std::size_t kept = size_ - drop;
  if (memory_.use_count() > 1) {
    // A text shared out of the window still uses it: go on in a new one.
    auto fresh = std::make_shared<Memory>();
    const std::size_t capacity = std::max(kChunk, kept);
    fresh->data = static_cast<char*>(std::malloc(capacity));
    if (!fresh->data) return false;
    std::memcpy(fresh->data, data_ + drop, kept);
    memory_ = std::move(fresh);
    data_ = memory_->data;
    capacity_ = capacity;
  } else if (drop > 0) {
    std::memmove(data_, data_ + drop, kept);
  }
  base_ = keep;
  size_ = kept;
  if (size_ < capacity_) return true;
  const std::size_t grown = GrownCapacity(capacity_, kChunk);
  return grown != 0 && Grow(grown);
}

#if defined(_WIN32)
// Windows's heap moves a block that grows into fresh pages, copying it each
// time, which made a long line several times slower to read than on Linux.
// A window that has to grow gets address space for the rest of the file
// instead, and takes more of it as it fills: a line is copied at most once.
bool ByteStream::Grow(std::size_t grown) {
  if (memory_->reserved > capacity_) {
    const std::size_t capacity = std::min(grown, memory_->reserved);
    if (!VirtualAlloc(data_ + capacity_, capacity - capacity_, MEM_COMMIT, PAGE_READWRITE)) return false;
    capacity_ = capacity;
    return true;
  }
  const Offset rest = file_size_ > base_ ? file_size_ - base_ : 0;
  std::size_t reserve = rest > grown && rest <= SIZE_MAX / 2 ? static_cast<std::size_t>(rest) : grown;
  void* region = VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS);
  if (!region && reserve > grown) region = VirtualAlloc(nullptr, reserve = grown, MEM_RESERVE, PAGE_NOACCESS);
  if (!region) return false;
  auto fresh = std::make_shared<Memory>();
  fresh->data = static_cast<char*>(region);
  fresh->reserved = reserve;
  if (!VirtualAlloc(region, grown, MEM_COMMIT, PAGE_READWRITE)) return false;  // `fresh` lets the region go
  std::memcpy(fresh->data, data_, size_);
  memory_ = std::move(fresh);
  data_ = memory_->data;
  capacity_ = grown;
  return true;
}
#else
bool ByteStream::Grow(std::size_t grown) {
  // malloc'ed memory that is never written is never made resident, so a
  // doubled window costs only the bytes it holds.
  char* data = static_cast<char*>(std::realloc(data_, grown));
  if (!data) return false;
  memory_->data = data_ = data;
  capacity_ = grown;
  PreferHugePages(data_, capacity_);
  return true;
}
#endif

bool ByteStream::ReadMore(Offset keep) {
  if (!is_open_ || eof_) return false;
  if (is_mapped_) return MapMore(keep);
  if (!MakeRoom(keep)) return Fail();
  const std::ptrdiff_t got = reading.read(file_, data_ + size_, std::min(kChunk, capacity_ - size_));
  if (got < 0 || static_cast<std::size_t>(got) > capacity_ - size_) return Fail();
  if (got == 0) {
    eof_ = true;
    return false;
  }
  size_ += static_cast<std::size_t>(got);
  return true;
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
