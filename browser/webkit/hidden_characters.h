// What a page or a server could slip into text the program shows (a file's
// name, a window's title, a page's message) to hide or reorder what is
// around it: controls, the invisible formatting characters (U+202E shows
// "exe.mp4" for "mp4.exe"), characters not yet assigned or of private use,
// and the letters and marks that are drawn as nothing at all, though their
// class says otherwise (the Hangul fillers, as wide as an ideograph, and the
// variation selectors).
#pragma once

#include <glib.h>

namespace kloverta::webkit_detail {

inline bool IsHiddenCharacter(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE: return true;
    default:
      return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
             c == 0x2800 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 ||
             (c >= 0xE0100 && c <= 0xE01EF);
  }
}

}  // namespace kloverta::webkit_detail
