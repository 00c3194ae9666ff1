// The program's own windows, from its layout table, made by the Win32 toolkit
// at 96, 120 and 144 DPI (Wine's LogPixels, or the system's on Windows): each
// control sits where the table says, scaled by the system's DPI (exactly the
// table at 96), and every caption's text, measured in the control's own font,
// fits inside the control.
//
// The system's DPI is read once per process, so each DPI is a run of this
// program of its own: the parent sets LogPixels, starts itself as the child
// that checks, and puts LogPixels back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/layout.h"
#include "codepage/cp1251.h"
#include "toolkit/scale.h"
#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {

void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

namespace {

constexpr wchar_t kChildVariable[] = L"KLOVERTA_CAPTIONS_DPI";

// Where Wine keeps its DPI: the user's setting, and the machine's that
// winecfg writes.
struct DpiKey {
  HKEY root;
  const wchar_t* path;
};
const DpiKey kDpiKeys[] = {
    {HKEY_CURRENT_USER, L"Control Panel\\Desktop"},
    {HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"},
};

// A LogPixels value as it was, to be put back.
struct Saved {
  HKEY key = nullptr;
  bool present = false;
  DWORD value = 0;
};

std::vector<Saved> SetLogPixels(DWORD dpi) {
  std::vector<Saved> saved;
  for (const DpiKey& place : kDpiKeys) {
    Saved entry;
    if (RegCreateKeyExW(place.root, place.path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &entry.key, nullptr) !=
        ERROR_SUCCESS) {
      continue;
    }
    DWORD size = sizeof(entry.value);
    DWORD type = 0;
    entry.present = RegQueryValueExW(entry.key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&entry.value),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_DWORD;
    RegSetValueExW(entry.key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
    saved.push_back(entry);
  }
  return saved;
}

void Restore(const std::vector<Saved>& saved) {
  for (const Saved& entry : saved) {
    if (entry.present) {
      RegSetValueExW(entry.key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&entry.value),
                     sizeof(entry.value));
    } else {
      RegDeleteValueW(entry.key, L"LogPixels");
    }
    RegCloseKey(entry.key);
  }
}

// Runs this program again as the child for `dpi`; its exit code.
DWORD RunChild(int dpi) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(kChildVariable, std::to_wstring(dpi).c_str());
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=CaptionsChild.*";
  STARTUPINFOW start = {};
  start.cb = sizeof(start);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  if (!started) return 1000;
  WaitForSingleObject(process.hThread, 0);
  WaitForSingleObject(process.hProcess, 120 * 1000);
  DWORD code = 1001;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

int ChildDpi() {
  wchar_t value[16] = {};
  if (GetEnvironmentVariableW(kChildVariable, value, 16) == 0) return 0;
  return _wtoi(value);
}

class CaptionsAtDpi : public ::testing::TestWithParam<int> {};

TEST_P(CaptionsAtDpi, EveryControlScalesAndEveryCaptionFits) {
  if (ChildDpi() != 0) GTEST_SKIP() << "the child checks only";
  const std::vector<Saved> saved = SetLogPixels(static_cast<DWORD>(GetParam()));
  ASSERT_FALSE(saved.empty()) << "LogPixels cannot be set";
  const DWORD code = RunChild(GetParam());
  Restore(saved);
  EXPECT_EQ(code, 0u) << "the check at " << GetParam() << " DPI failed (its output is above)";
}

INSTANTIATE_TEST_SUITE_P(Dpi, CaptionsAtDpi, ::testing::Values(96, 120, 144));

// The text of a control as it draws it: its caption in its own font.
SIZE TextExtent(HWND hwnd, const std::wstring& text) {
  SIZE extent = {};
  const HDC dc = GetDC(hwnd);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return extent;
}

std::wstring Wide(std::string_view cp1251) {
  const std::u16string utf16 = Cp1251ToUtf16(cp1251);
  return std::wstring(utf16.begin(), utf16.end());
}

// A push button draws its caption inside its frame: two pixels on each side.
constexpr int kButtonFrame = 2;

TEST(CaptionsChild, AtTheSystemsDpi) {
  const int dpi = ChildDpi();
  if (dpi == 0) GTEST_SKIP() << "run by the test above";
  Win32Toolkit toolkit;
  const HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi) << "LogPixels did not reach the system";
  ReleaseDC(nullptr, screen);
  const LayoutScale scale = LayoutScale::ForResolution(dpi);
  std::printf("at %d DPI\n", dpi);
  struct Window {
    const WindowRow& row;
    bool with_failure_label;
  };
  for (const Window& window : {Window{MainWindowRow(), true}, Window{AddressWindowRow(), false}}) {
    SCOPED_TRACE(Cp1251ToUtf8(window.row.caption));
    ASSERT_TRUE(toolkit.OpenWindow(window.row.number, window.row.caption, window.row.client, window.row.style));
    std::vector<ControlRow> rows(window.row.controls.begin(), window.row.controls.end());
    if (window.with_failure_label) rows.push_back(BrowserFailedRow());
    for (const ControlRow& row : rows) {
      if (row.kind == ControlKind::Picture) {
        ASSERT_TRUE(toolkit.CreatePictureControl(row.number, row.rect, row.picture));
      } else {
        ASSERT_TRUE(toolkit.CreateControl(row.number, row.kind, row.rect, row.text));
      }
    }
    for (const ControlRow& row : rows) {
      SCOPED_TRACE(Cp1251ToUtf8(row.text.empty() ? row.accessible_name : row.text));
      const HWND hwnd = static_cast<HWND>(toolkit.NativeHandle(row.number));
      RECT area = {};
      GetWindowRect(hwnd, &area);
      MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&area), 2);
      const Rect placed = {area.left, area.top, area.right - area.left, area.bottom - area.top};
      EXPECT_EQ(placed, scale.ToDevice(row.rect));
      if (dpi == LayoutScale::kBaseDpi) {
        EXPECT_EQ(placed, row.rect) << "at 96 DPI not a pixel moves";
      }
      EXPECT_EQ(toolkit.ControlRect(row.number), row.rect);
      if (row.text.empty() || row.kind == ControlKind::Picture || row.kind == ControlKind::BrowserHost) continue;
      RECT client = {};
      GetClientRect(hwnd, &client);
      const int frame = row.kind == ControlKind::PushButton ? kButtonFrame : 0;
      const SIZE text = TextExtent(hwnd, Wide(row.text));
      std::printf("  %-28s control %4ldx%-3ld text %3ldx%-3ld\n", Cp1251ToUtf8(row.text).c_str(), client.right,
                  client.bottom, text.cx, text.cy);
      EXPECT_LE(text.cx + 2 * frame, client.right) << "the caption is wider than its control";
      EXPECT_LE(text.cy + 2 * frame, client.bottom) << "the caption is taller than its control";
    }
  }
}

}  // namespace
}  // namespace kloverta
