// The pictures compiled into the program: their format, their content, and the
// Windows icon drawn alongside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <vector>

#include "assets/assets.h"
#include "toolkit/picture.h"

namespace kloverta {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

std::uint32_t LittleEndian(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

struct Header {
  std::uint32_t width;
  std::uint32_t height;
  int bit_depth;
  int color_type;
  int interlace;
};

Header ReadIhdr(std::span<const std::uint8_t> png) {
  EXPECT_GE(png.size(), 33u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  EXPECT_EQ(BigEndian(png, 8), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  return {BigEndian(png, 16), BigEndian(png, 20), png[24], png[25], png[28]};
}

TEST(EmbeddedArt, SplashIsAn800By600EightBitRgbPngWithoutInterlace) {
  const Header header = ReadIhdr(SplashPng());
  EXPECT_EQ(header.width, 800u);
  EXPECT_EQ(header.height, 600u);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.color_type, 2);
  EXPECT_EQ(header.interlace, 0);
}

TEST(EmbeddedArt, SplashDecodesToAPictureOfItsOwnSize) {
  const std::optional<Bitmap> splash = DecodePng(SplashPng());
  ASSERT_TRUE(splash.has_value());
  EXPECT_EQ(splash->width, 800);
  EXPECT_EQ(splash->height, 600);
  ASSERT_EQ(splash->rgb.size(), 3u * 800 * 600);
  // Artwork, not a flat colour: many colours, light and dark parts.
  std::set<std::uint32_t> colours;
  int darkest = 255 * 3;
  int lightest = 0;
  for (std::size_t i = 0; i < splash->rgb.size(); i += 3) {
    const auto& p = splash->rgb;
    colours.insert(std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2]);
    darkest = std::min(darkest, p[i] + p[i + 1] + p[i + 2]);
    lightest = std::max(lightest, p[i] + p[i + 1] + p[i + 2]);
  }
  EXPECT_GT(colours.size(), 1000u);
  EXPECT_LT(darkest, 100);
  EXPECT_GT(lightest, 600);
}

TEST(EmbeddedArt, IconIsA32By32PngWithAlpha) {
  const Header header = ReadIhdr(IconPng());
  EXPECT_EQ(header.width, 32u);
  EXPECT_EQ(header.height, 32u);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.color_type, 6);
  const std::optional<Bitmap> icon = DecodePng(IconPng());
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  EXPECT_EQ(icon->rgb.size(), 3u * 32 * 32);
}

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Windows resource holds an image for each size Explorer shows, 32 bits
// a pixel; its 32 x 32 image is the same picture as the PNG, stored bottom-up
// as blue, green, red, alpha.
TEST(EmbeddedArt, WindowsIconHoldsTheSamePictureAsTheTrueColourImage) {
  const Bytes ico = ReadFile(KLOVERTA_ICON_ICO);
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(LittleEndian(ico, 0, 2), 0u);  // reserved
  EXPECT_EQ(LittleEndian(ico, 2, 2), 1u);  // an icon, not a cursor
  const std::uint32_t count = LittleEndian(ico, 4, 2);
  ASSERT_GE(ico.size(), 6u + 16 * count);
  std::vector<int> sizes;
  std::size_t dib = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t entry = 6 + 16 * n;
    const int size = ico[entry] == 0 ? 256 : ico[entry];  // 0 stands for 256
    sizes.push_back(size);
    EXPECT_EQ(ico[entry + 1], ico[entry]);            // square
    EXPECT_EQ(LittleEndian(ico, entry + 4, 2), 1u);   // planes
    EXPECT_EQ(LittleEndian(ico, entry + 6, 2), 32u);  // bits a pixel
    const std::size_t at = LittleEndian(ico, entry + 12, 4);
    ASSERT_LE(at + LittleEndian(ico, entry + 8, 4), ico.size());
    // The largest image is PNG-compressed, the others are bitmaps.
    EXPECT_EQ(LittleEndian(ico, at, 4), size == 256 ? 0x474e5089u : 40u);
    if (size == 32) {
      EXPECT_EQ(LittleEndian(ico, entry + 8, 4), 40u + 32 * 32 * 4 + 32 * 4);
      dib = at;
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 256}));
  ASSERT_NE(dib, 0u);
  EXPECT_EQ(LittleEndian(ico, dib, 4), 40u);  // BITMAPINFOHEADER
  EXPECT_EQ(LittleEndian(ico, dib + 4, 4), 32u);
  EXPECT_EQ(LittleEndian(ico, dib + 8, 4), 64u);  // colour and mask, one above the other
  EXPECT_EQ(LittleEndian(ico, dib + 14, 2), 32u);
  EXPECT_EQ(LittleEndian(ico, dib + 16, 4), 0u);  // BI_RGB

  const std::optional<Bitmap> icon = DecodePng(IconPng());
  ASSERT_TRUE(icon.has_value());
  int opaque = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      const std::size_t from = dib + 40 + ((31 - y) * 32 + x) * 4;
      const std::size_t png = (y * 32 + x) * 3;
      const bool visible = ico[from + 3] >= 128;
      opaque += visible;
      if (ico[from + 3] == 0) continue;  // colour of an invisible pixel is free
      EXPECT_EQ(ico[from + 2], icon->rgb[png]);
      EXPECT_EQ(ico[from + 1], icon->rgb[png + 1]);
      EXPECT_EQ(ico[from], icon->rgb[png + 2]);
      const std::size_t mask = dib + 40 + 32 * 32 * 4 + (31 - y) * 4 + x / 8;
      EXPECT_EQ((ico[mask] >> (7 - x % 8)) & 1, visible ? 0 : 1);
    }
  }
  EXPECT_GT(opaque, 32 * 32 / 2);  // a picture, not an empty square
}

}  // namespace
}  // namespace kloverta
