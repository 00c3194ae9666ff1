#include "finder/line_reader.h"

#include "finder/byte_stream.h"

namespace kloverta {

struct LineReader::State {
  explicit State(const std::filesystem::path& file) : bytes(file) {}

  // Whether a line starts at `pos`, once the LF of a CR LF is passed.
  bool Refill() {
    if (after_cr && bytes.Has(pos) && bytes.At(pos) == '\n') ++pos;
    after_cr = false;
    return bytes.Has(pos);
  }

  ByteStream bytes;
  ByteStream::Offset pos = 0;  // where the next line starts
  bool after_cr = false;       // the last line ended at a CR
};

LineReader::LineReader(const std::filesystem::path& file) : state_(std::make_unique<State>(file)) {}

LineReader::~LineReader() = default;

bool LineReader::is_open() const { return state_->bytes.is_open(); }

bool LineReader::failed() const { return state_->bytes.failed(); }

bool LineReader::AtEnd() { return state_->bytes.failed() || !state_->Refill(); }

bool LineReader::Next(std::string_view& line) {
  State& s = *state_;
  if (AtEnd()) return false;
  const ByteStream::Offset stop = s.bytes.FindTerminator(s.pos);
  if (s.bytes.failed()) return false;  // the line may go on past the error
  line = s.bytes.View(s.pos, stop);
  s.pos = stop;
  // The byte at `stop`, when there is one, is the terminator and already
  // read, so looking at it keeps `line` valid.
  if (s.bytes.Has(stop)) {
    s.after_cr = s.bytes.At(stop) == '\r';
    ++s.pos;
  }
  return true;
}

}  // namespace kloverta
