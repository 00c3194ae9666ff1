#include "toolkit/picture.h"

namespace kloverta {

std::optional<Bitmap> DecodePng(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace kloverta
