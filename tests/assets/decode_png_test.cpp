// Decoding of every kind of PNG into 8-bit RGB, and refusal of damaged data.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "toolkit/picture.h"

namespace kloverta {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- a test image: samples chosen by formula, written with libpng ---------------

struct Kind {
  const char* name;
  int color_type;
  // Bits per sample, not per pixel. For a palette image it is the width of the index, while the
  // palette entries stay 8 bits per channel.
  int bit_depth;
  bool interlaced = false;
  // Adds a tRNS chunk in WriteImage. ExpectedRgb never looks at this flag, so the decoded colours
  // must be the same with and without it.
  bool transparent_palette = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

constexpr int kWidth = 7;  // odd, so that packed rows end mid-byte
constexpr int kHeight = 5;

// Samples stored per pixel in the file. A palette pixel counts as one because it holds just an
// index; the default case serves RGB with alpha.
int Channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// At depth 8 only 16 of the 256 possible entries are used, which also keeps the alpha formula i *
// 16 in WriteImage within a byte (at most 240).
int PaletteSize(const Kind& kind) { return kind.bit_depth == 8 ? 16 : 1 << kind.bit_depth; }

// Sample c of pixel (x, y), within the bit depth (and the palette).
unsigned Sample(const Kind& kind, int x, int y, int c) {
  // The largest seed is 6 * 7 + 4 * 13 + 3 * 29 = 181, so 8-bit samples are never wrapped by the
  // modulo below. The different factors make swapped axes or channels visible.
  const unsigned seed = static_cast<unsigned>(x * 7 + y * 13 + c * 29);
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) return seed % PaletteSize(kind);
  // The multiplication spreads the small seed over both bytes. Pixel (1, 0), channel 0 has seed 7,
  // giving 16331 + 4660 = 20991, or 0x51ff.
  if (kind.bit_depth == 16) return (seed * 2333u + 0x1234u) & 0xffffu;
  return seed % (1u << kind.bit_depth);
}

// Shared by WriteImage and ExpectedRgb, so the palette written and the colours expected cannot
// drift apart. Entry 3, channel 1 gives 3 * 91 + 11 = 284, which wraps to 28.
std::uint8_t PaletteChannel(unsigned index, int c) {
  return static_cast<std::uint8_t>((index * (37 + 54 * c) + 11 * c) & 0xff);
}

// What the decoder must give for sample value v of a channel.
std::uint8_t Expected8(const Kind& kind, unsigned v) {
  // 16-bit samples are cut to their high byte, not rounded: 0x51ff must become 0x51, although
  // scaling to the nearest value would give 0x52.
  if (kind.bit_depth == 16) return static_cast<std::uint8_t>(v >> 8);
  // Stretches the range so that the largest sample becomes 255. The divisor is 1, 3, 15 or 255,
  // which all divide 255 exactly, so there is no rounding: at depth 2 the samples 0 to 3 become 0,
  // 85, 170 and 255.
  return static_cast<std::uint8_t>(v * 255 / ((1u << kind.bit_depth) - 1));
}

// Builds the rows top to bottom with no padding, 7 * 5 * 3 = 105 bytes. Alpha is dropped rather
// than blended with a background, so it has no influence on the result.
Bytes ExpectedRgb(const Kind& kind) {
  Bytes rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
          // The index is looked up as it is; scaling it by bit depth as for gray would select the
          // wrong entry.
          rgb.push_back(PaletteChannel(Sample(kind, x, y, 0), c));
        } else if (Channels(kind.color_type) <= 2) {
          // The one gray sample is repeated for red, green and blue. Sample 1 of a gray-alpha
          // pixel is its alpha and is not read.
          rgb.push_back(Expected8(kind, Sample(kind, x, y, 0)));
        } else {
          rgb.push_back(Expected8(kind, Sample(kind, x, y, c)));
        }
      }
    }
  }
  return rgb;
}

// libpng calls this many times for one image, each time with the next piece of the file, so it
// must append. The io pointer is the vector handed to png_set_write_fn.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A vector needs no flushing, but with a null flush function libpng would fall back to its
// default, which treats the io pointer as a FILE*.
void FlushNothing(png_structp) {}

// Encodes the Sample values in memory with libpng. An empty result means that libpng reported an
// error, which the caller has to check before indexing into the bytes.
Bytes WriteImage(const Kind& kind) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Each row holds one byte per sample, or two at depth 16, even for depths below 8. The rows must
  // outlive png_write_image, which reads them through row_pointers.
  std::vector<Bytes> rows(kHeight);
  std::vector<png_bytep> row_pointers;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < Channels(kind.color_type); ++c) {
        const unsigned v = Sample(kind, x, y, c);
        // PNG stores 16-bit samples with the high byte first.
        if (kind.bit_depth == 16) rows[y].push_back(static_cast<std::uint8_t>(v >> 8));
        rows[y].push_back(static_cast<std::uint8_t>(v & 0xff));
      }
    }
    // Taken only when the row is complete, because a later push_back could move its buffer.
    row_pointers.push_back(rows[y].data());
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendToBytes, FlushNothing);
  png_set_IHDR(png, info, kWidth, kHeight, kind.bit_depth, kind.color_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < PaletteSize(kind); ++i) {
      palette.push_back({PaletteChannel(i, 0), PaletteChannel(i, 1), PaletteChannel(i, 2)});
      // Entry 0 is fully transparent and none is fully opaque, so a decoder that blended alpha
      // would give visibly different colours.
      alphas.push_back(static_cast<png_byte>(i * 16));
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (kind.transparent_palette) {
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
  }
  png_write_info(png, info);
  // Tells libpng that the rows hold one sample per byte and have to be packed. Without it the
  // bytes would be taken as already packed, and a 1-bit row would be read from its first byte
  // alone.
  if (kind.bit_depth < 8) png_set_packing(png);
  // Takes whole rows for interlaced images too; libpng picks the pixels of each Adam7 pass itself.
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- every kind of PNG becomes 8-bit RGB -----------------------------------------

class DecodeKindTest : public testing::TestWithParam<Kind> {};

TEST_P(DecodeKindTest, GivesEightBitRgbOfTheSamePixels) {
  const Kind& kind = GetParam();
  const Bytes png = WriteImage(kind);
  ASSERT_FALSE(png.empty());
  // After the 8-byte signature come chunk length, chunk type, width and height, 4 bytes each, so
  // the bit depth is at 24 and the colour type at 25.
  ASSERT_EQ(png[25], kind.color_type);  // the IHDR really holds the kind under test
  ASSERT_EQ(png[24], kind.bit_depth);
  const std::optional<Bitmap> bitmap = DecodePng(png);
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->width, kWidth);
  EXPECT_EQ(bitmap->height, kHeight);
  EXPECT_EQ(bitmap->rgb, ExpectedRgb(kind));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeKindTest,
    testing::Values(Kind{"Gray1", PNG_COLOR_TYPE_GRAY, 1}, Kind{"Gray2", PNG_COLOR_TYPE_GRAY, 2},
                    Kind{"Gray4", PNG_COLOR_TYPE_GRAY, 4}, Kind{"Gray8", PNG_COLOR_TYPE_GRAY, 8},
                    Kind{"Gray16", PNG_COLOR_TYPE_GRAY, 16}, Kind{"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                    Kind{"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16}, Kind{"Palette1", PNG_COLOR_TYPE_PALETTE, 1},
                    Kind{"Palette4", PNG_COLOR_TYPE_PALETTE, 4}, Kind{"Palette8", PNG_COLOR_TYPE_PALETTE, 8},
                    Kind{"Palette8Transparent", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                    Kind{"Palette2Transparent", PNG_COLOR_TYPE_PALETTE, 2, false, true},
                    Kind{"Rgb8", PNG_COLOR_TYPE_RGB, 8}, Kind{"Rgb16", PNG_COLOR_TYPE_RGB, 16},
                    Kind{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, Kind{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
                    Kind{"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true},
                    Kind{"Palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, true}),
    [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A gray picture made by hand, byte by byte, so that the decoder is not only
// checked against libpng's own writer.
TEST(DecodePng, HandMadeGrayPicture) {
  const Bytes raw = {0, 0x00, 0x80, 0xff, 0, 0x10, 0x20, 0x30};  // two rows, filter "None"
  // compress needs room for the worst case and then sets idat_size to the bytes really used; the
  // resize below cuts off the unused tail, which would otherwise land in the chunk.
  Bytes idat(compressBound(raw.size()));
  uLongf idat_size = idat.size();
  ASSERT_EQ(compress(idat.data(), &idat_size, raw.data(), raw.size()), Z_OK);
  idat.resize(idat_size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends one chunk: big-endian length, type, data, CRC. The length counts the data alone, while
  // the CRC covers type and data, hence the joined body.
  auto chunk = [&png](const char* kind, const Bytes& data) {
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(length >> shift));
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  // Width 3, height 2, 8 bits per sample, colour type 0 (gray), then compression, filter and
  // interlace methods, all 0.
  chunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 0, 0, 0, 0});
  chunk("IDAT", idat);
  chunk("IEND", {});
  const std::optional<Bitmap> bitmap = DecodePng(png);
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->width, 3);
  EXPECT_EQ(bitmap->height, 2);
  EXPECT_EQ(bitmap->rgb, (Bytes{0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff,  //
                                0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30}));
}

// --- damaged data is refused ------------------------------------------------------

Bytes Splash() {
  // Returns a fresh copy each time, so every damage case can edit its own bytes.
  const std::span<const std::uint8_t> splash = SplashPng();
  return Bytes(splash.begin(), splash.end());
}

void PutBigEndian(Bytes& png, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Rewrites the CRC of the chunk that starts at `at`, so that a change inside
// it reaches the check that comes after the checksum.
void FixCrc(Bytes& png, std::size_t at) {
  // The length is read from the chunk itself, so it must still be intact when this is called.
  const std::uint32_t length =
      static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
  const auto crc = crc32(0, png.data() + at + 4, length + 4);
  // The CRC follows 4 bytes of length, 4 of type and the data. For the IHDR at 8 with 13 data
  // bytes that is offset 29.
  PutBigEndian(png, at + 8 + length, static_cast<std::uint32_t>(crc));
}

constexpr std::size_t kIhdr = 8;   // offset of the IHDR chunk
// 8 for the signature plus 4 + 4 + 13 + 4 for the whole IHDR chunk.
constexpr std::size_t kIdat = 33;  // offset of the first chunk after it (the drawn file's IDAT)

// One way to spoil the splash picture, or bytes that are no PNG at all. Cases that call FixCrc
// test the checks behind the checksum, the others mostly the checksum or the structure. Offsets
// counted from the end rely on a single IDAT followed by the 12-byte IEND: size - 16 starts the
// IDAT CRC, size - 17 is the last Adler-32 byte and size - 8 the first letter of "IEND".
struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture. The bytes are built
  // when the test runs, not when the table is initialised.
  Bytes (*make)();
};

// clang-format off
const Damage kDamages[] = {
    {"Empty", [] { return Bytes{}; }},
    {"NotAPng", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}; }},
    {"TextFile", [] { const std::string s = "<html>not a picture</html>"; return Bytes(s.begin(), s.end()); }},
    {"SignatureOnly", [] { Bytes s = Splash(); s.resize(8); return s; }},
    {"SignatureWrongByte", [] { Bytes s = Splash(); s[4] = '\n'; return s; }},
    {"CutInsideIhdr", [] { Bytes s = Splash(); s.resize(20); return s; }},
    {"CutAfterIhdr", [] { Bytes s = Splash(); s.resize(kIdat); return s; }},
    {"CutInsideIdatEarly", [] { Bytes s = Splash(); s.resize(kIdat + 100); return s; }},
    {"CutAtHalf", [] { Bytes s = Splash(); s.resize(s.size() / 2); return s; }},
    {"CutBeforeIdatCrc", [] { Bytes s = Splash(); s.resize(s.size() - 16); return s; }},
    {"CutBeforeIend", [] { Bytes s = Splash(); s.resize(s.size() - 12); return s; }},
    {"CutLastByte", [] { Bytes s = Splash(); s.pop_back(); return s; }},
    {"IhdrCrcWrong", [] { Bytes s = Splash(); s[kIhdr + 21] ^= 0x01; return s; }},
    {"IhdrWidthChanged", [] { Bytes s = Splash(); s[kIhdr + 11] ^= 0x01; return s; }},
    {"ZeroWidth", [] { Bytes s = Splash(); PutBigEndian(s, kIhdr + 8, 0); FixCrc(s, kIhdr); return s; }},
    {"HugeWidth", [] { Bytes s = Splash(); PutBigEndian(s, kIhdr + 8, 1u << 20); FixCrc(s, kIhdr); return s; }},
    {"HugeHeight", [] { Bytes s = Splash(); PutBigEndian(s, kIhdr + 12, 0x7fffffff); FixCrc(s, kIhdr); return s; }},
    {"BadBitDepth", [] { Bytes s = Splash(); s[kIhdr + 16] = 3; FixCrc(s, kIhdr); return s; }},
    {"BadColorType", [] { Bytes s = Splash(); s[kIhdr + 17] = 5; FixCrc(s, kIhdr); return s; }},
    {"TallerThanItsData", [] { Bytes s = Splash(); PutBigEndian(s, kIhdr + 12, 601); FixCrc(s, kIhdr); return s; }},
    {"IdatByteChanged", [] { Bytes s = Splash(); s[kIdat + 5000] ^= 0x55; return s; }},
    {"IdatCrcWrong", [] { Bytes s = Splash(); s[s.size() - 13] ^= 0x80; return s; }},
    {"ZlibHeaderBroken", [] { Bytes s = Splash(); s[kIdat + 8] = 0x00; FixCrc(s, kIdat); return s; }},
    {"DeflateDataBroken", [] { Bytes s = Splash(); s[kIdat + 20] ^= 0xff; FixCrc(s, kIdat); return s; }},
    {"DeflateDataBrokenLate", [] { Bytes s = Splash(); s[s.size() - 40] ^= 0x24; FixCrc(s, kIdat); return s; }},
    {"AdlerWrong", [] { Bytes s = Splash(); s[s.size() - 17] ^= 0x01; FixCrc(s, kIdat); return s; }},
    {"IendMissingRenamed", [] { Bytes s = Splash(); s[s.size() - 8] = 'X'; return s; }},
};
// clang-format on

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedTest : public testing::TestWithParam<Damage> {};

TEST_P(DamagedTest, IsRefused) {
  const Bytes png = GetParam().make();
  EXPECT_FALSE(DecodePng(png).has_value());
}

// Each entry of kDamages becomes a test of its own, so a new case needs only a new line in the
// table.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Every cut of the file, not just the chosen ones above: none may crash, none may
// give a picture.
TEST(DecodePng, EveryTruncationOfTheIconIsRefused) {
  const std::span<const std::uint8_t> icon = IconPng();
  // Stops one byte short of the full size, since the complete icon is a valid picture.
  for (std::size_t length = 0; length < icon.size(); ++length) {
    // Adds the length to a failure message; EXPECT lets the loop go on, so one run reports each
    // failing cut.
    SCOPED_TRACE(length);
    EXPECT_FALSE(DecodePng(icon.first(length)).has_value());
  }
}

TEST(DecodePng, EveryFlippedByteOfTheIconIsRefused) {
  const std::span<const std::uint8_t> icon = IconPng();
  for (std::size_t at = 0; at < icon.size(); ++at) {
    SCOPED_TRACE(at);
    // Copied anew in each round, so exactly one byte differs from the real icon.
    Bytes png(icon.begin(), icon.end());
    // XOR with a nonzero value changes the byte whatever it held; the first signature byte 0x89
    // becomes 0x2c.
    png[at] ^= 0xa5;
    // Only the CRCs of ancillary chunks (there are none) could let a damaged
    // file through; every byte here belongs to a checked part.
    EXPECT_FALSE(DecodePng(png).has_value());
  }
}

}  // namespace
}  // namespace kloverta
