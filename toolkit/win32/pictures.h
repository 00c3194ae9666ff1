// The program's PNG pictures as GDI bitmaps, each owned until the program
// releases its pictures. Apart from the controls because a bitmap's life
// is the program's pictures', not the life of a control that shows it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace kloverta {

struct DeleteBitmap {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteBitmap>;

// A 24-bit DIB section of `png`; nullptr when it does not decode.
OwnedBitmap DecodeBitmap(std::span<const std::uint8_t> png);

// Shows `bitmap` in a static control made with SS_BITMAP.
void ShowBitmap(HWND control, HBITMAP bitmap);

}  // namespace kloverta
