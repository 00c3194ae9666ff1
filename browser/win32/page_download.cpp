// The page fetch on Windows: URL Moniker's download into a file, which goes
// through the same WinINet session (cookies, cache, proxy) as the browser
// control.

#include <windows.h>
#include <urlmon.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "browser/browser_view.h"
#include "toolkit/cp1251.h"

namespace kloverta {
namespace {

bool IsEmptyFile(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

}  // namespace

// The wide form of the call: the address is Windows-1251 on any system,
// whatever its ANSI code page, and the file's folder lies under the user's
// temporary folder, whose name may hold characters that code page lacks.
void DownloadPage(BrowserView&, std::string_view address, const std::filesystem::path& file) {
  const std::u16string wide_address = Cp1251ToUtf16(address);
  const std::wstring wide_file = file.wstring();
  const HRESULT result = URLDownloadToFileW(nullptr, reinterpret_cast<const wchar_t*>(wide_address.c_str()),
                                            wide_file.c_str(), 0, nullptr);
  // A download cut short may have left part of the page behind. Wine's URL
  // Moniker also reports success for a connection that closed with no
  // answer, leaving an empty file; an empty page and no page read the same.
  if (FAILED(result) || IsEmptyFile(wide_file)) DeleteFileW(wide_file.c_str());
}

}  // namespace kloverta
