// Reads a file in runs of whole lines, for readers that look at many lines
// at once. Internal to the finder.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace kloverta {

// True for the bytes that end a line: LF, CR and NUL.
constexpr bool IsTerminator(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The first terminator in [first, last), or last.
const char* FirstTerminator(const char* first, const char* last);
// The last terminator in [first, last), or nullptr.
const char* LastTerminator(const char* first, const char* last);

class BlockReader {
 public:
  // Bytes asked of the file at a time; the buffer grows past this only to
  // hold a longer line. The fuzzers make it tiny so that lines cross it often.
#if defined(KLOVERTA_READ_CHUNK)
  static constexpr std::size_t kChunk = KLOVERTA_READ_CHUNK;
#else
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
#endif

  explicit BlockReader(const std::filesystem::path& file);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // The next run of whole lines, each with its terminator; only the run at
  // the end of the file may end without one. Every byte of the file is in
  // exactly one run. The view stays valid until the next call. False once
  // every byte has been handed out.
  bool Next(std::string_view& block);

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // [begin_, end_) is read but not yet handed out
  std::size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace kloverta
