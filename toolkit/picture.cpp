#include "toolkit/picture.h"

#include <png.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace kloverta {
namespace {

// Bigger pictures than this are refused rather than allocated: the program
// only ever decodes its own, and a hostile header must not cost gigabytes.
constexpr png_uint_32 kMaxSide = 8192;

struct Decoding {
  std::span<const std::uint8_t> png;
  std::size_t offset = 0;
  Bitmap bitmap;
  std::vector<png_bytep> rows;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* decoding = static_cast<Decoding*>(png_get_io_ptr(png));
  if (decoding->png.size() - decoding->offset < length) {
    png_error(png, "truncated");
  }
  std::memcpy(out, decoding->png.data() + decoding->offset, length);
  decoding->offset += length;
}

// libpng's own handlers print to stderr; a picture that does not decode is
// simply left empty, so both stay silent.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Asks libpng for 8-bit RGB whatever the file holds.
void RequestRgb8(png_structp png, png_infop info) {
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (bit_depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// Everything that can fail inside libpng happens here, behind the one
// setjmp. All state that changes after it lives in *decoding, not in locals,
// so nothing is left indeterminate by the jump back.
bool Decode(png_structp png, png_infop info, Decoding* decoding) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, decoding, ReadFromMemory);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  RequestRgb8(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != std::size_t{width} * 3) {
    return false;
  }
  decoding->bitmap.width = static_cast<int>(width);
  decoding->bitmap.height = static_cast<int>(height);
  decoding->bitmap.rgb.resize(std::size_t{width} * height * 3);
  decoding->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    decoding->rows[y] = decoding->bitmap.rgb.data() + std::size_t{y} * width * 3;
  }
  png_read_image(png, decoding->rows.data());
  // Reading on to the end checks the trailing checksums too, so a damaged
  // file is refused even when its rows happened to inflate.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<Bitmap> DecodePng(std::span<const std::uint8_t> png) {
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) return std::nullopt;
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (reader == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(reader);
  if (info == nullptr) {
    png_destroy_read_struct(&reader, nullptr, nullptr);
    return std::nullopt;
  }
  Decoding decoding;
  decoding.png = png;
  const bool decoded = Decode(reader, info, &decoding);
  png_destroy_read_struct(&reader, &info, nullptr);
  if (!decoded) return std::nullopt;
  return std::move(decoding.bitmap);
}

}  // namespace kloverta
