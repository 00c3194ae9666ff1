// The Win32 toolkit seen from the window system: what windows and controls
// it creates, where, in which font; the Tab keys; the events it makes of the
// window messages; and the Windows-1251 edge.
#include "toolkit/win32/win32_toolkit.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "codepage/cp1251.h"

namespace kloverta {
namespace {

constexpr int kMain = 0;
constexpr int kAddress = 1;
constexpr unsigned kMainStyle = kMinimizeBox | kMaximizeBox | kSizingBorder;
constexpr unsigned kAddressStyle = kMinimizeBox;

HWND Handle(Toolkit& toolkit, int control) { return static_cast<HWND>(toolkit.NativeHandle(control)); }

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

class Win32ToolkitTest : public ::testing::Test {
 protected:
  void OpenMain() {
    ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Кловерта"_w1251, {800, 600}, kMainStyle));
    main_ = toolkit_.WindowHandle(kMain);
  }
  Win32Toolkit toolkit_{{.main_window = kMain, .icon_png = {}, .icon_resource = 1}};
  HWND main_ = nullptr;
};

// --- windows -----------------------------------------------------------------

struct WindowCase {
  const char* name;
  unsigned style;
  Size client;
  DWORD required;
  DWORD forbidden;
};

class WindowStyleTest : public Win32ToolkitTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowStyleTest, FrameClientSizeAndCentring) {
  const WindowCase& c = GetParam();
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Логин и пароль"_w1251, c.client, c.style));
  const HWND hwnd = toolkit_.WindowHandle(kMain);
  ASSERT_NE(hwnd, nullptr);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  EXPECT_EQ(style & c.required, c.required);
  EXPECT_EQ(style & c.forbidden, 0u);
  EXPECT_EQ(toolkit_.ClientSize(kMain), c.client);
  RECT client = {};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, c.client.width);
  EXPECT_EQ(client.bottom, c.client.height);

  RECT expected = {0, 0, c.client.width, c.client.height};
  AdjustWindowRectEx(&expected, style, FALSE, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  RECT outer = {};
  GetWindowRect(hwnd, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  EXPECT_EQ(width, expected.right - expected.left);
  EXPECT_EQ(height, expected.bottom - expected.top);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);

  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_EQ(GetParent(hwnd), nullptr);
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
  EXPECT_EQ(TextOf(hwnd), L"Логин и пароль");
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowStyleTest,
                         ::testing::Values(WindowCase{"Main", kMainStyle, {800, 600}, WS_OVERLAPPEDWINDOW, 0},
                                           WindowCase{"Address",
                                                      kAddressStyle,
                                                      {380, 100},
                                                      WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                                      WS_MAXIMIZEBOX | WS_THICKFRAME},
                                           WindowCase{"SizingOnly",
                                                      kSizingBorder,
                                                      {300, 200},
                                                      WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                                      WS_MAXIMIZEBOX | WS_MINIMIZEBOX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32ToolkitTest, WindowLargerThanTheScreenIsCutAndPlacedAtTheCorner) {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Кловерта"_w1251, {screen_width + 200, screen_height + 100}, kMainStyle));
  RECT outer = {};
  GetWindowRect(toolkit_.WindowHandle(kMain), &outer);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right, screen_width);
  EXPECT_EQ(outer.bottom, screen_height);
  const Size client = toolkit_.ClientSize(kMain);
  EXPECT_LT(client.width, screen_width);
  EXPECT_LT(client.height, screen_height);
}

TEST_F(Win32ToolkitTest, WindowClassHasButtonFaceBackgroundAndTheIcon) {
  OpenMain();
  EXPECT_EQ(GetClassLongPtrW(main_, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(main_, GCLP_HICON));
  ASSERT_NE(icon, nullptr);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour = {};
  ASSERT_NE(info.hbmColor, nullptr);
  GetObjectW(info.hbmColor, sizeof(colour), &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST_F(Win32ToolkitTest, OpeningUnderANumberInUseClosesTheOldWindowWithItsControls) {
  OpenMain();
  ASSERT_TRUE(toolkit_.CreateControl(7, ControlKind::TextField, {10, 7, 250, 20}, "a"));
  const HWND old_window = main_;
  const HWND old_control = Handle(toolkit_, 7);
  OpenMain();
  EXPECT_FALSE(IsWindow(old_window));
  EXPECT_FALSE(IsWindow(old_control));
  EXPECT_EQ(toolkit_.NativeHandle(7), nullptr);
  EXPECT_NE(main_, old_window);
}

TEST_F(Win32ToolkitTest, ControlsGoIntoTheWindowOpenedLast) {
  OpenMain();
  ASSERT_TRUE(toolkit_.OpenWindow(kAddress, "Логин и пароль"_w1251, {380, 100}, kAddressStyle));
  ASSERT_TRUE(toolkit_.CreateControl(11, ControlKind::TextField, {55, 12, 150, 20}, ""));
  EXPECT_EQ(GetParent(Handle(toolkit_, 11)), toolkit_.WindowHandle(kAddress));
  toolkit_.CloseWindow(kAddress);
  EXPECT_EQ(toolkit_.NativeHandle(11), nullptr);
  EXPECT_EQ(toolkit_.WindowHandle(kAddress), nullptr);
  EXPECT_TRUE(IsWindow(main_));
}

// --- controls ----------------------------------------------------------------

struct ControlCase {
  const char* name;
  ControlKind kind;
  const wchar_t* window_class;
  DWORD type_mask;  // the bits that hold the control's type
  DWORD type;
  DWORD required;
  DWORD forbidden;
  DWORD ex_required;
};

class ControlKindTest : public Win32ToolkitTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlKindTest, ClassStyleFontPositionAndNumber) {
  const ControlCase& c = GetParam();
  OpenMain();
  const Rect rect = {270, 5, 70, 20};
  ASSERT_TRUE(toolkit_.CreateControl(8, c.kind, rect, "Поиск"_w1251));
  const HWND hwnd = Handle(toolkit_, 8);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(lstrcmpiW(ClassOf(hwnd).c_str(), c.window_class), 0) << ClassOf(hwnd).c_str();
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  EXPECT_EQ(style & c.type_mask, c.type);
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | c.required), WS_CHILD | WS_VISIBLE | c.required);
  EXPECT_EQ(style & c.forbidden, 0u);
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
  EXPECT_EQ(ex_style & c.ex_required, c.ex_required);
  EXPECT_EQ(GetDlgCtrlID(hwnd), 8);
  EXPECT_EQ(GetParent(hwnd), main_);

  RECT screen = {};
  GetWindowRect(hwnd, &screen);
  POINT corner = {screen.left, screen.top};
  ScreenToClient(main_, &corner);
  EXPECT_EQ(corner.x, rect.x);
  EXPECT_EQ(corner.y, rect.y);
  EXPECT_EQ(screen.right - screen.left, rect.width);
  EXPECT_EQ(screen.bottom - screen.top, rect.height);
  EXPECT_EQ(toolkit_.ControlRect(8), rect);

  // A picture has no text, and so no font.
  if (c.kind != ControlKind::BrowserHost && c.kind != ControlKind::Picture) {
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
  }
}

constexpr DWORD kButtonType = 0x0F;
constexpr DWORD kStaticType = SS_TYPEMASK;
constexpr DWORD kNoType = 0;

INSTANTIATE_TEST_SUITE_P(
    Kinds, ControlKindTest,
    ::testing::Values(
        ControlCase{"TextField", ControlKind::TextField, L"Edit", ES_PASSWORD | ES_READONLY | ES_MULTILINE, 0,
                    WS_TABSTOP | ES_AUTOHSCROLL, ES_CENTER | ES_RIGHT, WS_EX_CLIENTEDGE},
        ControlCase{"MaskedTextField", ControlKind::MaskedTextField, L"Edit", ES_PASSWORD | ES_READONLY | ES_MULTILINE,
                    ES_PASSWORD, WS_TABSTOP | ES_AUTOHSCROLL, ES_CENTER | ES_RIGHT, WS_EX_CLIENTEDGE},
        ControlCase{"PushButton", ControlKind::PushButton, L"Button", kButtonType, BS_PUSHBUTTON, WS_TABSTOP, 0, 0},
        ControlCase{"Label", ControlKind::Label, L"Static", kStaticType, SS_LEFT, 0, WS_TABSTOP, 0},
        ControlCase{"Picture", ControlKind::Picture, L"Static", kStaticType, SS_BITMAP, 0, WS_TABSTOP, 0},
        ControlCase{"BrowserHost", ControlKind::BrowserHost, L"KlovertaBrowserHost", kNoType, 0, WS_CLIPCHILDREN,
                    WS_TABSTOP, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The text that stands in an empty view's place shows above the view's
// area; the other controls keep the order they were made in.
TEST_F(Win32ToolkitTest, ATextMadeOverTheViewsAreaShowsAboveIt) {
  OpenMain();
  ASSERT_TRUE(toolkit_.CreateControl(8, ControlKind::PushButton, {270, 5, 70, 20}, "Поиск"_w1251));
  ASSERT_TRUE(toolkit_.CreateControl(2, ControlKind::BrowserHost, {0, 35, 800, 565}, ""));
  ASSERT_TRUE(toolkit_.CreateControl(19, ControlKind::Label, {10, 45, 400, 20}, "Не удалось запустить браузер."_w1251));
  std::vector<HWND> top_down;
  for (HWND child = GetWindow(main_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    top_down.push_back(child);
  }
  EXPECT_EQ(top_down, (std::vector<HWND>{Handle(toolkit_, 19), Handle(toolkit_, 8), Handle(toolkit_, 2)}));
}

TEST_F(Win32ToolkitTest, MovedControlReportsItsNewRectangle) {
  OpenMain();
  ASSERT_TRUE(toolkit_.CreateControl(2, ControlKind::BrowserHost, {0, 35, 800, 565}, ""));
  // What the browser view puts inside its host follows the host's size.
  const HWND inner = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 565, Handle(toolkit_, 2),
                                     nullptr, nullptr, nullptr);
  toolkit_.MoveControl(2, {0, 35, 1000, 700});
  EXPECT_EQ(toolkit_.ControlRect(2), (Rect{0, 35, 1000, 700}));
  RECT inside = {};
  GetWindowRect(inner, &inside);
  EXPECT_EQ(inside.right - inside.left, 1000);
  EXPECT_EQ(inside.bottom - inside.top, 700);
  toolkit_.MoveControl(2, {-1000, 35, 800, 565});
  EXPECT_EQ(toolkit_.ControlRect(2), (Rect{-1000, 35, 800, 565}));
}

// A 3 x 2 picture with a distinct colour in each pixel, encoded by libpng.
std::vector<std::uint8_t> SmallPng() {
  const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 255, 255, 255};
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr);
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 0, nullptr)) return {};
  png.resize(size);
  return png;
}

TEST_F(Win32ToolkitTest, PictureControlTakesThePictureSizeAndShowsItsPixels) {
  ASSERT_TRUE(toolkit_.DecodePicture(10, SmallPng()));
  OpenMain();
  ASSERT_TRUE(toolkit_.CreatePictureControl(10, {0, 0, 800, 600}, 10));
  const HWND hwnd = Handle(toolkit_, 10);
  EXPECT_EQ(toolkit_.ControlRect(10), (Rect{0, 0, 3, 2}));
  const auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(bitmap, nullptr);
  BITMAP header = {};
  GetObjectW(bitmap, sizeof(header), &header);
  EXPECT_EQ(header.bmWidth, 3);
  EXPECT_EQ(header.bmHeight, 2);
  EXPECT_EQ(header.bmBitsPixel, 24);

  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 255, 255));
  SelectObject(dc, previous);
  DeleteDC(dc);
}

TEST_F(Win32ToolkitTest, PictureControlWithoutAPictureIsAnEmptyArea) {
  EXPECT_FALSE(toolkit_.DecodePicture(10, std::vector<std::uint8_t>{1, 2, 3}));
  OpenMain();
  ASSERT_TRUE(toolkit_.CreatePictureControl(10, {0, 0, 800, 600}, 10));
  EXPECT_EQ(toolkit_.ControlRect(10), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(SendMessageW(Handle(toolkit_, 10), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

// --- Windows-1251 ---------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string_view cp1251;
  const wchar_t* wide;
};

class CodePageTest : public Win32ToolkitTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(CodePageTest, TextsCrossTheEdgeAsCodePage1251) {
  const TextCase& c = GetParam();
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, c.cp1251, {400, 300}, kMainStyle));
  EXPECT_EQ(TextOf(toolkit_.WindowHandle(kMain)), c.wide);
  for (const ControlKind kind : {ControlKind::TextField, ControlKind::PushButton, ControlKind::Label}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_TRUE(toolkit_.CreateControl(7, kind, {10, 7, 250, 20}, c.cp1251));
    EXPECT_EQ(TextOf(Handle(toolkit_, 7)), c.wide);
    EXPECT_EQ(toolkit_.GetText(7), c.cp1251);
    toolkit_.SetText(7, "");
    EXPECT_EQ(TextOf(Handle(toolkit_, 7)), L"");
    SetWindowTextW(Handle(toolkit_, 7), c.wide);
    EXPECT_EQ(toolkit_.GetText(7), c.cp1251);
    toolkit_.SetText(7, c.cp1251);
    EXPECT_EQ(TextOf(Handle(toolkit_, 7)), c.wide);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageTest,
                         ::testing::Values(TextCase{"Caption", "Кловерта"_w1251, L"Кловерта"},
                                           TextCase{"Address", "Адрес видеофайла :"_w1251, L"Адрес видеофайла :"},
                                           TextCase{"Ascii", "Видео HD 720p"_w1251, L"Видео HD 720p"},
                                           TextCase{"Signs", "«Ёё» № €‰"_w1251, L"«Ёё» № €‰"},
                                           TextCase{"Empty", "", L""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32ToolkitTest, EveryByteOfTheCodePageSurvivesATextField) {
  OpenMain();
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x98 && b != 0x7F) all.push_back(static_cast<char>(b));
  }
  ASSERT_TRUE(toolkit_.CreateControl(13, ControlKind::TextField, {10, 60, 360, 20}, all));
  EXPECT_EQ(toolkit_.GetText(13), all);
  const std::wstring wide = TextOf(Handle(toolkit_, 13));
  ASSERT_EQ(wide.size(), all.size());
  // 0x7F and 0x98 are left out above.
  EXPECT_EQ(wide[0xC0 - 0x22], L'А');
  EXPECT_EQ(wide[0xFF - 0x22], L'я');
}

TEST_F(Win32ToolkitTest, CharactersOutsideTheCodePageReadAsQuestionMarks) {
  OpenMain();
  ASSERT_TRUE(toolkit_.CreateControl(13, ControlKind::TextField, {10, 60, 360, 20}, ""));
  SetWindowTextW(Handle(toolkit_, 13), L"a\u4e2dб");
  EXPECT_EQ(toolkit_.GetText(13), std::string("a?") + std::string("б"_w1251));
}

}  // namespace
}  // namespace kloverta
