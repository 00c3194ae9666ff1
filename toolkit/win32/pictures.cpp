#include "toolkit/win32/pictures.h"

#include <optional>

#include "toolkit/picture.h"
#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {

namespace {

// Rows of a 24-bit DIB run bottom-up unless the height is negative, hold
// blue-green-red, and are padded to four bytes.
HBITMAP CreateBitmap24(const Bitmap& picture) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = picture.rgb.data() + static_cast<std::size_t>(y) * picture.width * 3;
    std::uint8_t* row = out + y * stride;
    for (int x = 0; x < picture.width; ++x) {
      row[x * 3 + 0] = in[x * 3 + 2];
      row[x * 3 + 1] = in[x * 3 + 1];
      row[x * 3 + 2] = in[x * 3 + 0];
    }
  }
  GdiFlush();
  return bitmap;
}

}  // namespace

OwnedBitmap DecodeBitmap(std::span<const std::uint8_t> png) {
  const std::optional<Bitmap> decoded = DecodePng(png);
  return OwnedBitmap(decoded ? CreateBitmap24(*decoded) : nullptr);
}

void ShowBitmap(HWND control, HBITMAP bitmap) {
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

bool Win32Toolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  return KeepDecoded(pictures_, picture, DecodeBitmap(png));
}

void Win32Toolkit::ReleasePictures() { pictures_.clear(); }

// The control takes the picture's own size, as a static bitmap control does.
bool Win32Toolkit::CreatePictureControl(int control, Rect rect, int picture) {
  // On a larger scale the picture grows with the rest, as it would on a
  // system that enlarged the whole window.
  const DWORD fit = scale_.IsIdentity() ? 0 : SS_REALSIZECONTROL;
  const HWND hwnd = CreateChild(control, L"STATIC", SS_BITMAP | fit, 0, rect, "");
  if (hwnd == nullptr) return false;
  const auto found = pictures_.find(picture);
  if (found != pictures_.end()) ShowBitmap(hwnd, found->second.get());
  return true;
}

}  // namespace kloverta
