/*
 * Converts run-time text between Windows-1251 and UTF-8 or UTF-16, one character at a time, by way
 * of its Unicode code point. Outward, CodePointOf indexes the header's table with the byte;
 * inward, NarrowOrQuestionMark searches the same table backwards. No conversion reports an error:
 * what has no counterpart, the unassigned byte 0x98 included, comes out as '?'.
 */
#include "codepage/cp1251.h"

namespace kloverta {
namespace {

char32_t CodePointOf(unsigned char byte) {
  if (byte < 0x80) return byte;
  const char16_t cp = cp1251_detail::kUpperHalf[byte - 0x80];
  return cp == 0 ? U'?' : cp;
}

char NarrowOrQuestionMark(char32_t cp) {
  const int b = cp1251_detail::ByteOf(cp);
  return b < 0 ? '?' : static_cast<char>(b);
}

// Three bytes are the longest form needed, since the table holds only 16-bit code points. Byte
// 0xC0 is U+0410 and becomes D0 90.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char byte : text) AppendUtf8(out, CodePointOf(byte));
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += NarrowOrQuestionMark(cp1251_detail::NextCodePoint(text, i));
  return out;
}

std::u16string Cp1251ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char byte : text) out += static_cast<char16_t>(CodePointOf(byte));
  return out;
}

std::string Utf16ToCp1251(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A surrogate pair is one character, and never one that the code page has.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    // After a pair was skipped, cp still holds its first half, so the pair gives one '?', as a
    // lone half does.
    out += (cp >= 0xD800 && cp <= 0xDFFF) ? '?' : NarrowOrQuestionMark(cp);
  }
  return out;
}

}  // namespace kloverta
