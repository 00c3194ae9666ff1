// The program's private folder on Windows: a fresh folder in the user's
// temporary folder that only the user can open (toolkit/private_folder.h
// decides when it is made).
#pragma once

#include <filesystem>

namespace kloverta {

// Empty when none can be made.
std::filesystem::path MakeOwnerOnlyFolder();
// With everything in it.
void RemoveOwnerOnlyFolder(const std::filesystem::path& folder);

}  // namespace kloverta
