// The name a server suggests for a file, made into one the save dialog can
// offer: plain, visible, and short enough for any file system.
#pragma once

#include <string>

namespace kloverta::webkit_detail {

// Longer names are cut, at a character, keeping their extension.
inline constexpr std::size_t kLongestFileName = 200;

// `suggested` is the server's (UTF-8, or anything; may be nullptr). What
// would name another folder or hide part of the name (a slash or anything
// that looks like one, a control or format character, a leading dot)
// becomes '_'; an empty or unreadable name becomes "файл".
std::string SafeFileName(const char* suggested);

}  // namespace kloverta::webkit_detail
