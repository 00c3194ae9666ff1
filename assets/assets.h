// Pictures stored inside the program.
#pragma once

#include <cstdint>
#include <span>

namespace kloverta {

// The 800 x 600 splash picture, PNG.
std::span<const std::uint8_t> SplashPng();
// The 32 x 32 program icon, PNG.
std::span<const std::uint8_t> IconPng();

}  // namespace kloverta
