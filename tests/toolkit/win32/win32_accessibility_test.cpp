// Names for assistive technology (MSAA) and tooltips of the Win32 toolkit:
// what a screen reader asks of each control, through the system's own
// accessibility objects.
#include <gtest/gtest.h>

#include <string>

#include "codepage/cp1251.h"
#include "toolkit/win32/accessibility.h"
#include "toolkit/win32/win32_toolkit.h"

// After <windows.h>, which the toolkit header brings.
#include <commctrl.h>
#include <oleacc.h>

namespace kloverta {
namespace {

constexpr int kMain = 0;
constexpr int kAddress = 1;
constexpr unsigned kMainStyle = kMinimizeBox | kMaximizeBox | kSizingBorder;

HWND Handle(Toolkit& toolkit, int control) { return static_cast<HWND>(toolkit.NativeHandle(control)); }

// Wine's annotation service answers E_NOTIMPL to every call; where it does,
// a name cannot be set, and the control must keep the one the system gives.
bool SystemAnnotates() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr; }

// The MSAA name of the control itself, as a screen reader reads it.
std::wstring AccessibleName(HWND hwnd) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return L"(no accessible object)";
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT got = object->get_accName(self, &name);
  object->Release();
  std::wstring result = got == S_OK && name != nullptr ? std::wstring(name, SysStringLen(name)) : L"(no name)";
  SysFreeString(name);
  return result;
}

// The tooltip text shown over `control`, or empty.
std::wstring TooltipOf(HWND control) {
  const HWND owner = GetAncestor(control, GA_ROOT);
  for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
       tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
    if (GetWindow(tip, GW_OWNER) != owner) continue;
    wchar_t text[160] = {};
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 160, reinterpret_cast<LPARAM>(&tool));
    if (text[0] != L'\0') return text;
  }
  return {};
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  Win32Toolkit toolkit_;
};

// The program's controls by number, as the program makes them, and the name
// each must read as. A button is named by its caption; one whose caption a
// screen reader would spell out, and the search field, which has no label,
// get a name of their own, where the system can take it.
struct NameCase {
  const char* name;
  int control;
  ControlKind kind;
  const char* caption;  // UTF-8
  const char* given;    // UTF-8: the name the program gives
  const wchar_t* expected;
  const wchar_t* without_annotation;  // where the system cannot take one: a field without a label has none
  const char* tip;                    // UTF-8: the tooltip the program gives, or empty
  const wchar_t* tooltip;
};

class MainWindowNameTest : public AccessibilityTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MainWindowNameTest, EachControlReadsAsItsName) {
  const NameCase& c = GetParam();
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Кловерта"_w1251, {800, 600}, kMainStyle));
  ASSERT_TRUE(toolkit_.CreateControl(c.control, c.kind, {10, 5, 60, 20}, Utf8ToCp1251(c.caption)));
  toolkit_.SetAccessibleName(c.control, Utf8ToCp1251(c.given));
  const HWND hwnd = Handle(toolkit_, c.control);
  EXPECT_EQ(TooltipOf(hwnd), L"") << "a name alone makes no tooltip";
  toolkit_.SetTooltip(c.control, Utf8ToCp1251(c.tip));
  EXPECT_EQ(AccessibleName(hwnd), SystemAnnotates() ? c.expected : c.without_annotation);
  EXPECT_EQ(TooltipOf(hwnd), c.tooltip);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, MainWindowNameTest,
    ::testing::Values(
        NameCase{"Back", 3, ControlKind::PushButton, "<<<", "Назад", L"Назад", L"<<<", "Назад", L"Назад"},
        NameCase{"Forward", 6, ControlKind::PushButton, ">>>", "Вперёд", L"Вперёд", L">>>", "Вперёд", L"Вперёд"},
        NameCase{"SearchField", 7, ControlKind::TextField, "Видео HD 720p", "Слова для поиска", L"Слова для поиска",
                 L"(no name)", "", L""},
        NameCase{"Search", 8, ControlKind::PushButton, "Поиск", "Поиск", L"Поиск", L"Поиск",
                 "Искать видео по этим словам", L"Искать видео по этим словам"},
        NameCase{"Stop", 4, ControlKind::PushButton, "Стоп", "Стоп", L"Стоп", L"Стоп", "Остановить загрузку страницы",
                 L"Остановить загрузку страницы"},
        NameCase{"Quality720", 18, ControlKind::PushButton, "720", "720", L"720", L"720",
                 "Открыть видео этой страницы в качестве 720", L"Открыть видео этой страницы в качестве 720"}),
    [](const auto& info) { return std::string(info.param.name); });

// The address window's fields take their names from the labels made just
// before them, as the program's table orders them; no annotation is needed.
TEST_F(AccessibilityTest, AddressWindowFieldsAreNamedByTheirLabels) {
  ASSERT_TRUE(toolkit_.OpenWindow(kAddress, "Логин и пароль"_w1251, {380, 100}, kMinimizeBox));
  struct Row {
    int label;
    const char* caption;
    int field;
    ControlKind kind;
    const wchar_t* expected;
  };
  const Row rows[] = {
      {14, "Логин :", 11, ControlKind::TextField, L"Логин :"},
      {15, "Пароль :", 12, ControlKind::MaskedTextField, L"Пароль :"},
      {16, "Адрес видеофайла :", 13, ControlKind::TextField, L"Адрес видеофайла :"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(toolkit_.CreateControl(row.label, ControlKind::Label, {10, 15, 120, 15}, Utf8ToCp1251(row.caption)));
    ASSERT_TRUE(toolkit_.CreateControl(row.field, row.kind, {10, 60, 200, 20}, ""));
  }
  toolkit_.SetText(13, "http://example.invalid/a.mp4");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(AccessibleName(Handle(toolkit_, row.field)), row.expected);
  }
}

TEST_F(AccessibilityTest, SettingANameIsRefusedForAGoneWindowAndTakenOrHarmlessOtherwise) {
  EXPECT_FALSE(SetAccessibleName(nullptr, L"Назад"));
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Кловерта"_w1251, {800, 600}, kMainStyle));
  ASSERT_TRUE(toolkit_.CreateControl(5, ControlKind::PushButton, {10, 5, 60, 20}, "Обновить"_w1251));
  const HWND button = Handle(toolkit_, 5);
  const bool taken = SetAccessibleName(button, L"Заново");
  EXPECT_EQ(taken, SystemAnnotates());
  EXPECT_EQ(AccessibleName(button), taken ? L"Заново" : L"Обновить");
  toolkit_.CloseWindow(kMain);
  EXPECT_FALSE(SetAccessibleName(button, L"Заново"));
}

TEST_F(AccessibilityTest, OneTooltipWindowServesAWindowAndGoesWithIt) {
  ASSERT_TRUE(toolkit_.OpenWindow(kMain, "Кловерта"_w1251, {800, 600}, kMainStyle));
  ASSERT_TRUE(toolkit_.CreateControl(3, ControlKind::PushButton, {380, 5, 60, 20}, "<<<"));
  ASSERT_TRUE(toolkit_.CreateControl(6, ControlKind::PushButton, {550, 5, 60, 20}, ">>>"));
  toolkit_.SetTooltip(3, "Назад"_w1251);
  toolkit_.SetTooltip(6, "Вперёд"_w1251);
  const HWND main = toolkit_.WindowHandle(kMain);
  int tips = 0;
  HWND tip = nullptr;
  for (HWND t = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); t != nullptr;
       t = FindWindowExW(nullptr, t, TOOLTIPS_CLASSW, nullptr)) {
    if (GetWindow(t, GW_OWNER) == main) ++tips, tip = t;
  }
  ASSERT_EQ(tips, 1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  toolkit_.CloseWindow(kMain);
  EXPECT_FALSE(IsWindow(tip));
}

}  // namespace
}  // namespace kloverta
