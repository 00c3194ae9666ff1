// What the toolkit's files share: the names of its window classes, the
// commands and messages it sends itself, and the conversion of its texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "codepage/cp1251.h"

namespace kloverta {

inline constexpr wchar_t kWindowClass[] = L"KlovertaWindow";
inline constexpr wchar_t kHostClass[] = L"KlovertaBrowserHost";
inline constexpr wchar_t kMessageClass[] = L"KlovertaEvents";

// WM_COMMAND identifiers of the Tab accelerators, far above any control number.
inline constexpr WORD kNextTabStop = 0x7F01;
inline constexpr WORD kPreviousTabStop = 0x7F02;
// Sent to the message window for each PostEvent.
inline constexpr UINT kPostedEventMessage = WM_APP + 1;

inline std::wstring Wide(std::string_view text) {
  const std::u16string utf16 = Cp1251ToUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string Narrow(const std::wstring& text) {
  const std::u16string utf16(text.begin(), text.end());
  return Utf16ToCp1251(utf16);
}

}  // namespace kloverta
