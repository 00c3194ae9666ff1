#include "finder/line_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "finder/block_reader.h"

namespace kloverta {
namespace {

constexpr std::array<char, 3> kTerminators = {'\n', '\r', '\0'};

const char* FindByte(const char* first, const char* last, char byte) {
  const void* at = std::memchr(first, byte, static_cast<std::size_t>(last - first));
  return at ? static_cast<const char*>(at) : last;
}

const char* FindByteBackwards(const char* first, const char* last, char byte) {
#if defined(__GLIBC__)
  return static_cast<const char*>(memrchr(first, byte, static_cast<std::size_t>(last - first)));
#else
  while (last != first) {
    if (*--last == byte) return last;
  }
  return nullptr;
#endif
}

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

const char* FirstTerminator(const char* first, const char* last) {
  // Each search stops where the previous one found something, so a line
  // costs its own length whatever the rest of the buffer holds.
  for (char byte : kTerminators) last = FindByte(first, last, byte);
  return last;
}

const char* LastTerminator(const char* first, const char* last) {
  const char* found = nullptr;
  for (char byte : kTerminators) {
    if (const char* at = FindByteBackwards(found ? found + 1 : first, last, byte)) found = at;
  }
  return found;
}

BlockReader::BlockReader(const std::filesystem::path& file) : file_(OpenForReading(file)) {
  if (!file_) return;
  data_ = static_cast<char*>(std::malloc(kChunk));
  if (!data_) {
    std::fclose(file_);
    file_ = nullptr;
    return;
  }
  capacity_ = kChunk;
}

BlockReader::~BlockReader() {
  if (file_) std::fclose(file_);
  std::free(data_);
}

bool BlockReader::Fill() {
  if (eof_) return false;
  if (end_ == capacity_) {
    // malloc'ed memory that is never written is never made resident, so a
    // doubled buffer costs only the bytes of the long line it holds.
    const std::size_t grown = capacity_ * 2;
    char* data = static_cast<char*>(std::realloc(data_, grown));
    if (!data) {
      eof_ = true;
      return false;
    }
    data_ = data;
    capacity_ = grown;
  }
  const std::size_t wanted = std::min(kChunk, capacity_ - end_);
  const std::size_t got = std::fread(data_ + end_, 1, wanted, file_);
  end_ += got;
  if (got < wanted) eof_ = true;  // the end of the file, or a read error
  return got > 0;
}

bool BlockReader::Next(std::string_view& block) {
  if (!file_) return false;
  // What follows the last terminator handed out starts the next run.
  std::memmove(data_, data_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  std::size_t searched = 0;
  for (;;) {
    if (const char* last = LastTerminator(data_ + searched, data_ + end_)) {
      begin_ = static_cast<std::size_t>(last + 1 - data_);
      break;
    }
    searched = end_;
    if (!Fill()) {
      begin_ = end_;
      break;
    }
  }
  block = std::string_view(data_, begin_);
  return begin_ > 0;
}

struct LineReader::State {
  explicit State(const std::filesystem::path& file) : blocks(file) {}

  // Makes sure an unread byte is at hand; false at the end of the file.
  bool Refill();
  std::string_view TakeLine();
  void ForgetPassedTerminators();

  BlockReader blocks;
  const char* pos = nullptr;
  const char* end = nullptr;
  // The next LF, CR and NUL at or after pos (end when there is none), so
  // that each byte is searched once per terminator kind.
  std::array<const char*, 3> next{};
  bool after_cr = false;  // the last line ended at a CR that closed its run
};

bool LineReader::State::Refill() {
  std::string_view block;
  while (pos == end) {
    if (!blocks.Next(block)) return false;
    pos = block.data();
    end = block.data() + block.size();
    if (after_cr && *pos == '\n') ++pos;
    after_cr = false;
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = FindByte(pos, end, kTerminators[i]);
  }
  return true;
}

void LineReader::State::ForgetPassedTerminators() {
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (next[i] < pos) next[i] = FindByte(pos, end, kTerminators[i]);
  }
}

std::string_view LineReader::State::TakeLine() {
  const char* stop = *std::min_element(next.begin(), next.end());
  const std::string_view line(pos, static_cast<std::size_t>(stop - pos));
  pos = stop;
  if (stop != end) {
    ++pos;
    if (*stop == '\r') {
      if (pos == end) {
        after_cr = true;
      } else if (*pos == '\n') {
        ++pos;
      }
    }
    ForgetPassedTerminators();
  }
  return line;
}

LineReader::LineReader(const std::filesystem::path& file) : state_(std::make_unique<State>(file)) {}

LineReader::~LineReader() = default;

bool LineReader::is_open() const { return state_->blocks.is_open(); }

bool LineReader::AtEnd() { return !state_->Refill(); }

bool LineReader::Next(std::string_view& line) {
  if (!state_->Refill()) return false;
  line = state_->TakeLine();
  return true;
}

}  // namespace kloverta
