/*
 * Makes a new folder in the temporary folder that only the current user can open, and removes it
 * again. The user's SID from the process token becomes a security descriptor, which is handed to
 * the call that creates the folder. A failure at any step of the making yields an empty path.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/win32/owner_only_folder.h"

namespace kloverta {

namespace {

// "Full access for this user alone, inherited by everything inside", as a
// security descriptor string, or empty when the user cannot be told.
std::wstring OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<BYTE> buffer(256);
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The failed call has put the size it needs into `size`, so the second try fits.
    buffer.resize(size);
    ok = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  }
  CloseHandle(token);
  wchar_t* sid = nullptr;
  // The SID lies inside `buffer`, which must stay unchanged until it has been converted.
  if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return {};
  }
  // The P keeps out permissions the temporary folder would otherwise pass down.
  std::wstring descriptor = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  return descriptor;
}

// Tries fresh names in the temporary folder until one is free.
std::filesystem::path CreateFolderIn(SECURITY_ATTRIBUTES& security) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[40] = {};
    wsprintfW(name, L"kloverta-%08lx%08lx", static_cast<unsigned long>(entropy()),
              static_cast<unsigned long>(GetCurrentProcessId()));
    const std::wstring folder = std::wstring(temp) + name;
    // The permissions come with the creation, so the folder never exists without them.
    if (CreateDirectoryW(folder.c_str(), &security)) return std::filesystem::path(folder);
    // Only a taken name is worth another try.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace

std::filesystem::path MakeOwnerOnlyFolder() {
  SECURITY_ATTRIBUTES owner_only = {sizeof(owner_only), nullptr, FALSE};
  const std::wstring descriptor = OwnerOnlyDescriptor();
  if (descriptor.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                descriptor.c_str(), SDDL_REVISION_1, &owner_only.lpSecurityDescriptor, nullptr)) {
    return {};
  }
  std::filesystem::path folder = CreateFolderIn(owner_only);
  // The system allocated the descriptor, and it is freed whether or not a folder was made.
  LocalFree(owner_only.lpSecurityDescriptor);
  return folder;
}

void RemoveOwnerOnlyFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  // With the error code, a file that cannot be deleted raises no filesystem exception.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace kloverta
