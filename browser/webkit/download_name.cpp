#include "browser/webkit/download_name.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

#include "browser/webkit/hidden_characters.h"

namespace kloverta::webkit_detail {

namespace {

constexpr const char* kFallbackName = "файл";
// An extension longer than this is taken for part of the name.
constexpr std::size_t kLongestExtension = 16;

// Characters drawn like '/' or '\', which a dialog would show as a path
// (∕..∕etc∕passwd) though they name no folder.
constexpr gunichar kSlashLookalikes[] = {
    0x2044,  // fraction slash
    0x2215,  // division slash
    0x2216,  // set minus
    0x2571,  // box drawings light diagonal upper right to lower left
    0x2572,  // box drawings light diagonal upper left to lower right
    0x29F5,  // reverse solidus operator
    0x29F8,  // big solidus
    0x29F9,  // big reverse solidus
    0x2F03,  // kangxi radical slash
    0x3033,  // vertical kana repeat mark upper half
    0x31D3,  // cjk stroke sp
    0xFE68,  // small reverse solidus
    0xFF0F,  // fullwidth solidus
    0xFF3C,  // fullwidth reverse solidus
    0x1735,  // philippine single punctuation
};

bool Replaced(gunichar c) {
  if (c == '/' || c == '\\') return true;
  if (std::find(std::begin(kSlashLookalikes), std::end(kSlashLookalikes), c) != std::end(kSlashLookalikes)) return true;
  if (IsHiddenCharacter(c)) return true;
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

// At most `bytes` of `text`, cut where a character begins.
std::string CutAt(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  const char* cut = g_utf8_find_prev_char(text.c_str(), text.c_str() + bytes + 1);
  return text.substr(0, cut != nullptr ? cut - text.c_str() : 0);
}

}  // namespace

std::string SafeFileName(const char* suggested) {
  if (suggested == nullptr || !g_utf8_validate(suggested, -1, nullptr)) return kFallbackName;
  std::string name;
  for (const char* p = suggested; *p != '\0'; p = g_utf8_next_char(p)) {
    if (Replaced(g_utf8_get_char(p))) {
      name += '_';
    } else {
      name.append(p, g_utf8_next_char(p) - p);
    }
  }
  if (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.size() > kLongestFileName) {
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestExtension;
    const std::string extension = has_extension ? name.substr(dot) : "";
    name = CutAt(name.substr(0, has_extension ? dot : name.size()), kLongestFileName - extension.size()) + extension;
  }
  return name.empty() ? kFallbackName : name;
}

}  // namespace kloverta::webkit_detail
