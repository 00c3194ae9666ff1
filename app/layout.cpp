#include "app/layout.h"

#include <algorithm>
#include <array>

#include "app/resource_ids.h"
#include "assets/assets.h"
#include "codepage/cp1251.h"
#include "finder/page_scan.h"

namespace kloverta {
namespace {

using K = ControlKind;

// Rows in creation order; a button's last column is its command. The browser
// view's text is its start address, which is built at start-up rather than
// written here. Fields are named by their labels; the arrows by the words
// they stand for.
constexpr std::array kMainControls = {
    ControlRow{control::SplashImage, "Заставка"_w1251, "", K::Picture, {0, 0, 800, 600}, "", {}, picture::Splash, true},
    ControlRow{control::SearchBox, "Слова для поиска"_w1251, "", K::TextField, {10, 7, 250, 20}, "Видео HD 720p"_w1251},
    ControlRow{control::SearchButton,
               "Поиск"_w1251,
               "Искать видео по этим словам"_w1251,
               K::PushButton,
               {270, 5, 70, 20},
               "Поиск"_w1251,
               {Command::Search}},
    ControlRow{control::Quality240360Button,
               "240/360",
               "Открыть видео этой страницы в качестве 360p или 240p (выбирает страница)"_w1251,
               K::PushButton,
               {640, 5, 60, 20},
               "240/360",
               {Command::Scan, kQualityAuto}},
    ControlRow{control::Quality720Button,
               "720",
               "Открыть видео этой страницы в качестве 720p"_w1251,
               K::PushButton,
               {710, 5, 40, 20},
               "720",
               {Command::Scan, kQuality720}},
    ControlRow{control::Quality480Button,
               "480",
               "Открыть видео этой страницы в качестве 480p"_w1251,
               K::PushButton,
               {760, 5, 40, 20},
               "480",
               {Command::Scan, kQuality480}},
    ControlRow{control::BrowserView, "Веб-страница"_w1251, "", K::BrowserHost, {0, 35, 800, 565}, ""},
    ControlRow{
        control::BackButton, "Назад"_w1251, "Назад"_w1251, K::PushButton, {380, 5, 60, 20}, "<<<", {Command::GoBack}},
    ControlRow{control::StopButton,
               "Стоп"_w1251,
               "Остановить загрузку страницы"_w1251,
               K::PushButton,
               {445, 5, 35, 20},
               "Стоп"_w1251,
               {Command::Stop}},
    ControlRow{control::RefreshButton,
               "Обновить"_w1251,
               "Загрузить страницу заново"_w1251,
               K::PushButton,
               {485, 5, 60, 20},
               "Обновить"_w1251,
               {Command::Refresh}},
    ControlRow{control::ForwardButton,
               "Вперёд"_w1251,
               "Вперёд"_w1251,
               K::PushButton,
               {550, 5, 60, 20},
               ">>>",
               {Command::GoForward}},
};

// The labels are as wide as their text is in the system's 8-point GUI font at
// 120 and 144 DPI, where it grows faster than the scale, with a few pixels
// to spare: up to the field beside them, into which none reaches.
constexpr std::array kAddressControls = {
    ControlRow{control::LoginLabel, "Логин"_w1251, "", K::Label, {10, 15, 45, 15}, "Логин :"_w1251},
    ControlRow{control::LoginBox, "Логин"_w1251, "", K::TextField, {55, 12, 150, 20}, ""},
    ControlRow{control::PasswordLabel, "Пароль"_w1251, "", K::Label, {226, 15, 54, 15}, "Пароль :"_w1251},
    ControlRow{control::PasswordBox, "Пароль"_w1251, "", K::MaskedTextField, {280, 12, 70, 20}, ""},
    ControlRow{control::VideoAddressLabel,
               "Адрес видеофайла"_w1251,
               "",
               K::Label,
               {20, 40, 125, 15},
               "Адрес видеофайла :"_w1251},
    ControlRow{control::VideoAddressBox, "Адрес видеофайла"_w1251, "", K::TextField, {10, 60, 360, 20}, ""},
};

// Inside the view's area, below the row of buttons: what went wrong and the
// way out, then the reason, which may be long and is in the system's words.
constexpr ControlRow kBrowserFailed{
    control::BrowserFailedLabel,
    "Не удалось запустить браузер."_w1251,
    "",
    K::Label,
    {10, 45, 780, 20},
    "Не удалось запустить браузер. Установите программу заново и запустите её снова."_w1251};
constexpr ControlRow kBrowserFailedReason{
    control::BrowserFailedReasonLabel, "Причина"_w1251, "", K::Label, {10, 70, 780, 60}, ""};

constexpr WindowRow kMainWindow{
    window::MainWindow, "Кловерта"_w1251, {800, 600}, kMinimizeBox | kMaximizeBox | kSizingBorder, kMainControls};

constexpr WindowRow kAddressWindow{
    window::AddressWindow, "Логин и пароль"_w1251, {380, 100}, kMinimizeBox, kAddressControls};

}  // namespace

const WindowRow& MainWindowRow() { return kMainWindow; }
const WindowRow& AddressWindowRow() { return kAddressWindow; }

const ControlRow& BrowserFailedRow() { return kBrowserFailed; }
const ControlRow& BrowserFailedReasonRow() { return kBrowserFailedReason; }

ToolkitSetup ProgramToolkitSetup() {
  return {.main_window = kMainWindow.number, .icon_png = IconPng(), .icon_resource = KLOVERTA_ICON_ID};
}

ButtonCommand CommandOf(int control) {
  for (const WindowRow* window : {&kMainWindow, &kAddressWindow}) {
    const auto row = std::ranges::find(window->controls, control, &ControlRow::number);
    if (row != window->controls.end()) return row->command;
  }
  return {};
}

const ControlRow* SplashRowOf(const WindowRow& window) {
  const auto row = std::ranges::find_if(window.controls, &ControlRow::splash);
  return row != window.controls.end() ? &*row : nullptr;
}

}  // namespace kloverta
