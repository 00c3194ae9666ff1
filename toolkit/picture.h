// Decoding of the program's pictures, shared by every toolkit backend.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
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

// Keeps `decoded`, an owning handle to a backend's own form of a picture,
// under `picture` in `pictures`, in place of the one of that number before.
// One that did not decode (null) leaves the earlier picture as it was.
template <typename Pictures, typename Handle>
bool KeepDecoded(Pictures& pictures, int picture, Handle decoded) {
  if (decoded == nullptr) return false;
  pictures[picture] = std::move(decoded);
  return true;
}

}  // namespace kloverta
