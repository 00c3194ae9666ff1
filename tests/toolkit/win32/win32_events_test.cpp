// The Win32 toolkit's message loop: Tab and Shift+Tab, the events made of
// window messages, program events, the busy cursor, the private folder, and
// the resources that an executable linking the toolkit carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/layout.h"
#include "codepage/cp1251.h"
#include "tests/contract/toolkit_contract.h"
#include "toolkit/win32/win32_toolkit.h"

// After <windows.h>, which the toolkit header brings.
#include <aclapi.h>
#include <commctrl.h>
#include <sddl.h>

namespace kloverta {
namespace {

constexpr int kMain = window::MainWindow;
constexpr int kAddress = window::AddressWindow;
constexpr unsigned kMainStyle = kMinimizeBox | kMaximizeBox | kSizingBorder;
constexpr int kMarker = 4242;

std::vector<Event> Drain(Toolkit& toolkit) {
  toolkit.PostEvent({kMarker, -1, 0});
  std::vector<Event> events;
  for (Event event = toolkit.WaitEvent(); event.code != kMarker; event = toolkit.WaitEvent()) {
    events.push_back(event);
  }
  return events;
}

HWND Handle(Toolkit& toolkit, int control) { return static_cast<HWND>(toolkit.NativeHandle(control)); }

// The two windows of the program's table, the splash out of sight as after
// the start.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const WindowRow* window : {&MainWindowRow(), &AddressWindowRow()}) {
      ASSERT_TRUE(toolkit_.OpenWindow(window->number, window->caption, window->client, window->style));
      for (const ControlRow& row : window->controls) {
        const Rect rect = row.splash ? Rect{-1000, row.rect.y, row.rect.width, row.rect.height} : row.rect;
        ASSERT_TRUE(toolkit_.CreateControl(row.number, row.kind, rect, row.text));
      }
    }
    // Stands for the page inside the browser view.
    page_ = CreateWindowExW(0, L"Static", L"page", WS_CHILD | WS_VISIBLE, 0, 0, 800, 565,
                            Handle(toolkit_, control::BrowserView), nullptr, nullptr, nullptr);
    Drain(toolkit_);
  }

  // The number of the control that has the focus, or -1.
  int Focused() {
    const HWND focus = GetFocus();
    for (int control = 2; control <= 18; ++control) {
      if (Handle(toolkit_, control) == focus && focus != nullptr) return control;
    }
    return focus == page_ ? 2 : -1;
  }

  void PressTab(bool shift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    const HWND target = GetFocus() != nullptr ? GetFocus() : toolkit_.WindowHandle(kMain);
    PostMessageW(target, WM_KEYDOWN, VK_TAB, 1 | (0x0F << 16));
    Drain(toolkit_);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }

  Win32Toolkit toolkit_;
  HWND page_ = nullptr;
};

// --- Tab and Shift+Tab -----------------------------------------------------------
// The tab cycle itself is the contract's (tests/contract); here, what Windows
// adds to it.

TEST_F(LoopTest, AWindowActiveAgainGivesTheFocusBackToItsControl) {
  const HWND main = toolkit_.WindowHandle(kMain);
  const HWND address = toolkit_.WindowHandle(kAddress);
  SetActiveWindow(main);
  SetFocus(Handle(toolkit_, 18));
  SetActiveWindow(address);
  SetFocus(Handle(toolkit_, 12));
  SetActiveWindow(main);
  EXPECT_EQ(Focused(), 18);
  PressTab(false);
  EXPECT_EQ(Focused(), contract::NextStop(MainWindowRow(), 18, false));
  SetActiveWindow(address);
  EXPECT_EQ(Focused(), 12);
}

// --- events ---------------------------------------------------------------------------

enum class Target { MainWindow, AddressWindow, Button8, Label16, Page };

struct MessageCase {
  const char* name;
  Target target;
  UINT message;
  WPARAM wparam;
  int command_from;  // for WM_COMMAND: the control that notifies; wparam holds the code
  std::vector<Event> expected;
};

class EventMappingTest : public LoopTest, public ::testing::WithParamInterface<MessageCase> {
 protected:
  HWND TargetHandle(Target target) {
    switch (target) {
      case Target::MainWindow: return toolkit_.WindowHandle(kMain);
      case Target::AddressWindow: return toolkit_.WindowHandle(kAddress);
      case Target::Button8: return Handle(toolkit_, 8);
      case Target::Label16: return Handle(toolkit_, 16);
      case Target::Page: return page_;
    }
    return nullptr;
  }
};

TEST_P(EventMappingTest, MessageBecomesTheEvent) {
  const MessageCase& c = GetParam();
  WPARAM wparam = c.wparam;
  LPARAM lparam = MAKELPARAM(5, 5);
  if (c.command_from != 0) {
    wparam = MAKEWPARAM(c.command_from, c.wparam);
    lparam = reinterpret_cast<LPARAM>(Handle(toolkit_, c.command_from));
  }
  ASSERT_TRUE(PostMessageW(TargetHandle(c.target), c.message, wparam, lparam));
  EXPECT_EQ(Drain(toolkit_), c.expected);
  // A close request closes nothing by itself.
  EXPECT_TRUE(IsWindow(toolkit_.WindowHandle(kMain)));
  EXPECT_TRUE(IsWindow(toolkit_.WindowHandle(kAddress)));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, EventMappingTest,
    ::testing::Values(
        MessageCase{"SizeRestored", Target::MainWindow, WM_SIZE, SIZE_RESTORED, 0, {{SizeEvent, kMain, 0}}},
        MessageCase{"SizeMaximized", Target::MainWindow, WM_SIZE, SIZE_MAXIMIZED, 0, {{SizeEvent, kMain, 0}}},
        MessageCase{"SizeMinimized", Target::MainWindow, WM_SIZE, SIZE_MINIMIZED, 0, {}},
        MessageCase{
            "SizeOfTheAddressWindow", Target::AddressWindow, WM_SIZE, SIZE_RESTORED, 0, {{SizeEvent, kAddress, 0}}},
        MessageCase{
            "RightButtonUpOnTheWindow", Target::MainWindow, WM_RBUTTONUP, 0, 0, {{RightButtonUpEvent, kMain, 0}}},
        MessageCase{"RightButtonUpOnAButton", Target::Button8, WM_RBUTTONUP, 0, 0, {{RightButtonUpEvent, kMain, 0}}},
        MessageCase{"RightButtonUpInThePage", Target::Page, WM_RBUTTONUP, 0, 0, {{RightButtonUpEvent, kMain, 0}}},
        MessageCase{"RightButtonUpOnALabel", Target::Label16, WM_RBUTTONUP, 0, 0, {{RightButtonUpEvent, kAddress, 0}}},
        MessageCase{"RightButtonDown", Target::MainWindow, WM_RBUTTONDOWN, 0, 0, {}},
        MessageCase{"MouseMove", Target::MainWindow, WM_MOUSEMOVE, 0, 0, {}},
        MessageCase{"ButtonClicked", Target::MainWindow, WM_COMMAND, BN_CLICKED, 8, {{ControlEvent, kMain, 8}}},
        MessageCase{"TextChanged", Target::MainWindow, WM_COMMAND, EN_CHANGE, 7, {{ControlEvent, kMain, 7}}},
        MessageCase{"TextFocused", Target::MainWindow, WM_COMMAND, EN_SETFOCUS, 7, {{ControlEvent, kMain, 7}}},
        MessageCase{"TextLeft", Target::MainWindow, WM_COMMAND, EN_KILLFOCUS, 7, {{ControlEvent, kMain, 7}}},
        MessageCase{
            "AddressTextChanged", Target::AddressWindow, WM_COMMAND, EN_CHANGE, 13, {{ControlEvent, kAddress, 13}}},
        MessageCase{"TextAboutToChange", Target::MainWindow, WM_COMMAND, EN_UPDATE, 7, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, ClickingAButtonReportsItsNumber) {
  SendMessageW(Handle(toolkit_, 5), BM_CLICK, 0, 0);
  const std::vector<Event> events = Drain(toolkit_);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (Event{ControlEvent, kMain, 5}));
}

TEST_F(LoopTest, ResizingReportsASizeEvent) {
  SetWindowPos(toolkit_.WindowHandle(kMain), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Drain(toolkit_), (std::vector<Event>{{SizeEvent, kMain, 0}}));
}

// The size a window has once open reaches the program as a size change when
// it is not the one asked for (cut to the screen here; maximised by the
// first show works the same way, see the desktop tests under Wine), though
// the change itself came while the window was being set up.
struct OpenSizeCase {
  const char* name;
  int extra_width;  // beyond the screen's
  int extra_height;
  std::vector<Event> events;
};

class OpenSizeTest : public ::testing::TestWithParam<OpenSizeCase> {};

TEST_P(OpenSizeTest, ASizeOtherThanAskedIsReportedOnceTheWindowIsOpen) {
  const OpenSizeCase& c = GetParam();
  Win32Toolkit toolkit;
  const Size client = c.extra_width == 0 ? Size{800, 600}
                                         : Size{GetSystemMetrics(SM_CXSCREEN) + c.extra_width,
                                                GetSystemMetrics(SM_CYSCREEN) + c.extra_height};
  ASSERT_TRUE(toolkit.OpenWindow(kMain, "Кловерта"_w1251, client, kMainStyle));
  EXPECT_EQ(Drain(toolkit), c.events);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OpenSizeTest,
                         ::testing::Values(OpenSizeCase{"AsAsked", 0, 0, {}},
                                           OpenSizeCase{"CutToTheScreen", 200, 100, {{SizeEvent, kMain, 0}}},
                                           OpenSizeCase{"CutInHeightOnly", -400, 100, {{SizeEvent, kMain, 0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drives the system's loop for a drag of the main window's right border from
// a timer, since that loop holds the thread until the button is released.
struct BorderDrag {
  HWND window = nullptr;
  Toolkit* toolkit = nullptr;
  POINT start = {};
  int step = 0;
};
BorderDrag g_drag;
constexpr int kDragSteps = 4;

void CALLBACK DragStep(HWND, UINT, UINT_PTR timer, DWORD) {
  BorderDrag& d = g_drag;
  ++d.step;
  if (d.step <= kDragSteps) {
    SetCursorPos(d.start.x + 20 * d.step, d.start.y);
    PostMessageW(d.window, WM_MOUSEMOVE, 0, 0);
  } else if (d.step == kDragSteps + 1) {
    PostMessageW(d.window, WM_LBUTTONUP, 0, 0);
  } else {
    KillTimer(nullptr, timer);
    d.toolkit->PostEvent({kMarker, -1, 0});
  }
}

TEST_F(LoopTest, DraggingTheBorderReportsEachStepWhileTheDragGoesOn) {
  BOOL full_drag = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full_drag, 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  const HWND main = toolkit_.WindowHandle(kMain);
  RECT outer = {};
  GetWindowRect(main, &outer);
  g_drag = {main, &toolkit_, {outer.right - 2, (outer.top + outer.bottom) / 2}, 0};
  SetCursorPos(g_drag.start.x, g_drag.start.y);
  PostMessageW(main, WM_SYSCOMMAND, SC_SIZE | WMSZ_RIGHT, MAKELPARAM(g_drag.start.x, g_drag.start.y));
  SetTimer(nullptr, 0, 50, DragStep);

  std::vector<int> widths_during_drag;
  int size_events = 0;
  for (Event event = toolkit_.WaitEvent(); event.code != kMarker; event = toolkit_.WaitEvent()) {
    if (event.code != SizeEvent) continue;
    ++size_events;
    if (g_drag.step <= kDragSteps) widths_during_drag.push_back(toolkit_.ClientSize(kMain).width);
  }
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, full_drag, nullptr, 0);

  EXPECT_EQ(toolkit_.ClientSize(kMain).width, 800 + 20 * kDragSteps);
  ASSERT_GE(widths_during_drag.size(), 2u) << size_events << " size events in all";
  for (std::size_t i = 1; i < widths_during_drag.size(); ++i) {
    EXPECT_GT(widths_during_drag[i], widths_during_drag[i - 1]);
  }
}

TEST_F(LoopTest, ProgramEventsQueueBehindTheMessagesAlreadyWaiting) {
  PostMessageW(toolkit_.WindowHandle(kAddress), WM_CLOSE, 0, 0);
  toolkit_.PostEvent({ControlEvent, kMain, 2});
  PostMessageW(toolkit_.WindowHandle(kMain), WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(Drain(toolkit_),
            (std::vector<Event>{{CloseEvent, kAddress, 0}, {ControlEvent, kMain, 2}, {SizeEvent, kMain, 0}}));
}

// Sets the hand cursor itself and asks nobody, as the browser's page does.
LRESULT CALLBACK OwnCursorProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETCURSOR) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(LoopTest, BusyCursorOverEveryWindow) {
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  WNDCLASSW own_cursor = {};
  own_cursor.lpfnWndProc = OwnCursorProc;
  own_cursor.hInstance = GetModuleHandleW(nullptr);
  own_cursor.lpszClassName = L"KlovertaTestOwnCursor";
  RegisterClassW(&own_cursor);
  const HWND page = CreateWindowExW(0, L"KlovertaTestOwnCursor", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100,
                                    Handle(toolkit_, 2), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(page, nullptr);
  for (const bool busy : {true, false, true, false}) {
    SCOPED_TRACE(busy);
    toolkit_.SetBusy(busy);
    for (const HWND hwnd :
         {toolkit_.WindowHandle(kMain), toolkit_.WindowHandle(kAddress), Handle(toolkit_, 2), page_, page}) {
      SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      EXPECT_EQ(GetCursor(), busy ? wait : hwnd == page ? hand : arrow);
    }
  }
  DestroyWindow(page);
}

// --- the private folder --------------------------------------------------------

std::filesystem::path TempFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return std::filesystem::path(temp);
}

TEST(PrivateFolderTest, UniqueInTheTemporaryFolderAndRemovedWithTheToolkit) {
  std::filesystem::path first;
  std::filesystem::path second;
  {
    Win32Toolkit a;
    Win32Toolkit b;
    first = a.PrivateFolder();
    second = b.PrivateFolder();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(a.PrivateFolder(), first);
    EXPECT_TRUE(std::filesystem::is_directory(first));
    EXPECT_EQ(first.parent_path(), TempFolder().parent_path());
    std::ofstream(first / "Temp.html") << "page";
    std::filesystem::create_directory(first / "inner");
    std::ofstream(first / "inner" / "file") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
}

// The user gets full access; nobody else but the system itself (which Wine
// always lists, deriving the list from the Unix permissions) gets any.
TEST(PrivateFolderTest, OnlyItsOwnerHasAccess) {
  Win32Toolkit toolkit;
  const std::filesystem::path folder = toolkit.PrivateFolder();
  ASSERT_FALSE(folder.empty());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<BYTE> user(512);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  CloseHandle(token);
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  BYTE system_sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD system_size = sizeof(system_sid);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &system_size));

  bool user_has_full_access = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = const_cast<DWORD*>(&entry->SidStart);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    SCOPED_TRACE(Utf16ToCp1251(reinterpret_cast<const char16_t*>(text)));
    LocalFree(text);
    if (EqualSid(sid, user_sid)) {
      user_has_full_access = (entry->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    } else {
      EXPECT_TRUE(EqualSid(sid, system_sid)) << "access for someone else";
    }
  }
  EXPECT_TRUE(user_has_full_access);
  LocalFree(descriptor);
}

// --- resources --------------------------------------------------------------------

std::string Resource(const wchar_t* type, int id) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(nullptr, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

TEST(ResourcesTest, ManifestAsksForCommonControls6AndTheyAreLoaded) {
  const std::string manifest = Resource(RT_MANIFEST, 1);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);

  // The process's activation context, made from that manifest, sends the
  // common controls to version 6 of the library.
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof(data);
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &data));
  Win32Toolkit toolkit;
  HMODULE comctl = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&InitCommonControlsEx), &comctl));
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring lower(path);
  CharLowerW(lower.data());
  EXPECT_NE(lower.find(L"microsoft.windows.common-controls"), std::wstring::npos)
      << Utf16ToCp1251(std::u16string(lower.begin(), lower.end()));
}

TEST(ResourcesTest, VersionInformationNamesTheProgramInRussian) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(path, &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
  // The product is the name alone; the description begins with it.
  for (const wchar_t* key :
       {L"\\StringFileInfo\\041904E3\\ProductName", L"\\StringFileInfo\\041904E3\\FileDescription"}) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), key, &value, &length));
    const std::wstring text(static_cast<const wchar_t*>(value));
    EXPECT_EQ(text.substr(0, 8), L"Кловерта");
    if (std::wstring(key).ends_with(L"ProductName")) {
      EXPECT_EQ(text, L"Кловерта");
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Explorer picks the image nearest to each of its views; the largest is
// PNG-compressed, which the system decodes as well.
TEST(ResourcesTest, IconHoldsAnImageForEachSizeExplorerShows) {
  const std::vector<int> sizes = {16, 24, 32, 48, 256};
  for (const int size : sizes) {
    SCOPED_TRACE(testing::Message() << size << " pixels");
    const HICON icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour = {};
    GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  // The group holds those images, each of 32 bits a pixel (256 is written as 0).
  const std::string group = Resource(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u + 14u * sizes.size());
  EXPECT_EQ(static_cast<unsigned char>(group[4]), sizes.size());  // image count
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    const std::size_t entry = 6 + 14 * n;
    EXPECT_EQ(static_cast<unsigned char>(group[entry]), sizes[n] % 256);      // width
    EXPECT_EQ(static_cast<unsigned char>(group[entry + 1]), sizes[n] % 256);  // height
    EXPECT_EQ(static_cast<unsigned char>(group[entry + 6]), 32);              // bits per pixel
  }
}

}  // namespace
}  // namespace kloverta
