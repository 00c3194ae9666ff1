// Decoding of the program's pictures, shared by every toolkit backend.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kloverta {

// A 24-bit bitmap: rows top-down, three bytes a pixel (red, green, blue), no padding.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Decodes a PNG held in memory; nothing when it is not a PNG libpng can read.
std::optional<Bitmap> DecodePng(std::span<const std::uint8_t> png);

}  // namespace kloverta
