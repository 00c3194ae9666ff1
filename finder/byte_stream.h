// Reads a file forward through a window that holds only the bytes a reader
// still needs, so memory follows what is kept, not the size of the file or
// of its lines. Positions are offsets from the start of the file. Internal
// to the finder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>

#include "finder/byte_search.h"

namespace kloverta {

// An immutable text whose bytes are shared, not copied.
struct SharedText {
  std::shared_ptr<const void> owner;
  std::string_view text;
};

// The capacity that a full window of `capacity` bytes grows to: twice as
// much, and at least `chunk`. 0 when that would not fit in a pointer
// difference (half of a 32-bit address space), which the stream takes as a
// read error rather than let a size wrap around.
template <typename Size>
constexpr Size GrownCapacity(Size capacity, Size chunk) {
  static_assert(std::is_unsigned_v<Size>);
  constexpr Size kLargest = static_cast<Size>(std::numeric_limits<std::make_signed_t<Size>>::max());
  if (chunk > kLargest || capacity > kLargest / 2) return 0;
  return capacity * 2 > chunk ? capacity * 2 : chunk;
}

class ByteStream {
 public:
  using Offset = std::uint64_t;
  static constexpr Offset kNone = std::numeric_limits<Offset>::max();
  struct Hit {
    Offset at;          // kNone when there is none
    std::size_t which;  // the marker found
  };

  // Bytes asked of the file at a time; the window grows past this only to
  // keep a longer stretch. Small enough to stay in the processor's cache.
  // The fuzzers make it tiny so that lines cross its edge often. Where the
  // file can be mapped into memory (a regular file on a POSIX system) the
  // window is a view of the mapping instead, which saves copying the bytes
  // and lets a long line be kept without fresh memory; it moves on by
  // kMapStep and gives back the pages behind it.
#if defined(KLOVERTA_READ_CHUNK)
  static constexpr std::size_t kChunk = KLOVERTA_READ_CHUNK;
#else
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
#endif
  static constexpr std::size_t kMapStep = 64 * kChunk;

#if defined(_WIN32)
  using File = void*;  // a HANDLE
#else
  using File = int;  // a descriptor
#endif
  // The two calls through which bytes come in from the file. They are
  // pointers so that the tests can make reading fail part-way through a
  // file; the program never changes them.
  struct Reading {
    // Reads at most `size` bytes on from the file's position: how many it
    // read, 0 at the end of the file, -1 on a read error.
    std::ptrdiff_t (*read)(File file, char* into, std::size_t size);
    // Reads bytes [from, from + size) of a file mapped at `mapping` into
    // memory now, so that touching them cannot fault; false on a read error.
    bool (*load)(const char* mapping, std::size_t from, std::size_t size);
  };
  static Reading reading;

  ByteStream() = default;
  explicit ByteStream(const std::filesystem::path& file) { Open(file); }
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Starts on `file` from its beginning; false when it does not open.
  bool Open(const std::filesystem::path& file);
  // Closes the file and frees the memory.
  void Close();
  bool is_open() const { return is_open_; }
  // Whether reading ended at a read error (or at a window that could not
  // grow) rather than at the end of the file: what was read is then not the
  // whole file, and the reader has to count the file as unread.
  bool failed() const { return failed_; }

  // The calls below read on as far as they need and may drop bytes, which
  // ends every view handed out before; each keeps the bytes from `from` on.
  // After a read error they behave as at the end of the file.

  // Whether the file has a byte at `from`.
  bool Has(Offset from) { return from < read_end() || HasAfterReading(from); }
  // The first terminator at or after `from`, or the end of the file.
  Offset FindTerminator(Offset from) {
    if (from < read_end()) {
      const char* first = data_ + (from - base_);
      const char* found = FirstTerminator(first, data_ + size_);
      if (found != data_ + size_) return from + static_cast<Offset>(found - first);
    }
    return FindTerminatorAfterReading(from);
  }
  // The first marker that starts at or after `from`, within [from, limit).
  Hit FindMarker(const MarkerSearch& search, Offset from, Offset limit = kNone);

  // Bytes already read and kept; no reading.
  char At(Offset at) const { return data_[at - base_]; }
  std::string_view View(Offset from, Offset to) const {
    return {data_ + (from - base_), static_cast<std::size_t>(to - from)};
  }
  // A text that lies in a view. A long one is not copied but keeps the
  // window's memory: the mapping, or the read buffer, in which case reading
  // goes on in a new one.
  SharedText Share(std::string_view part) const;
  // Reads again, while the file is open, what the mapping has given back of
  // a shared text, so that using it later cannot fault; false on a read
  // error (which also makes the stream failed).
  bool Reload(std::string_view shared);

 private:
  Offset read_end() const { return base_ + size_; }
  bool HasAfterReading(Offset from);
  Offset FindTerminatorAfterReading(Offset from);
  bool ReadMore(Offset keep);
  bool MakeRoom(Offset keep);
  bool Grow(std::size_t grown);
  bool MapMore(Offset keep);
  bool Map();
  bool Fail();

  struct Memory {
    char* data = nullptr;
    std::size_t mapped = 0;    // the size of a mapping; 0 for malloc'ed memory
    std::size_t reserved = 0;  // Windows: address space reserved at data, of which the window's capacity is in use
    ~Memory();
  };

  File file_{};
  bool is_open_ = false;
  std::shared_ptr<Memory> memory_;  // shared with the texts handed out by Share
  char* data_ = nullptr;            // memory_->data
  std::size_t capacity_ = 0;
  Offset base_ = 0;       // the file offset of data_[0]
  std::size_t size_ = 0;  // bytes held
  bool eof_ = false;
  bool failed_ = false;
  bool is_mapped_ = false;
  std::size_t given_back_ = 0;  // the pages of a mapping before this are let go
  Offset file_size_ = 0;        // at the start; Windows only
};

}  // namespace kloverta
