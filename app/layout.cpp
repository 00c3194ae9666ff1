#include "app/layout.h"

#include <array>

#include "toolkit/cp1251.h"

namespace kloverta {
namespace {

using K = ControlKind;

// Rows in creation order. The browser view's text is its start address,
// which is built at start-up rather than written here.
constexpr std::array kMainControls = {
    ControlRow{control::SplashImage, "SplashImage", K::Picture, {0, 0, 800, 600}, ""},
    ControlRow{control::SearchBox, "SearchBox", K::TextField, {10, 7, 250, 20}, "Видео HD 720p"_w1251},
    ControlRow{control::SearchButton, "SearchButton", K::PushButton, {270, 5, 70, 20}, "Поиск"_w1251},
    ControlRow{control::Quality240360Button, "Quality240360Button", K::PushButton, {640, 5, 60, 20}, "240/360"},
    ControlRow{control::Quality720Button, "Quality720Button", K::PushButton, {710, 5, 40, 20}, "720"},
    ControlRow{control::Quality480Button, "Quality480Button", K::PushButton, {760, 5, 40, 20}, "480"},
    ControlRow{control::BrowserView, "BrowserView", K::BrowserHost, {0, 35, 800, 565}, ""},
    ControlRow{control::BackButton, "BackButton", K::PushButton, {380, 5, 60, 20}, "<<<"},
    ControlRow{control::StopButton, "StopButton", K::PushButton, {445, 5, 35, 20}, "Стоп"_w1251},
    ControlRow{control::RefreshButton, "RefreshButton", K::PushButton, {485, 5, 60, 20}, "Обновить"_w1251},
    ControlRow{control::ForwardButton, "ForwardButton", K::PushButton, {550, 5, 60, 20}, ">>>"},
};

constexpr std::array kAddressControls = {
    ControlRow{control::LoginLabel, "LoginLabel", K::Label, {10, 15, 40, 15}, "Логин :"_w1251},
    ControlRow{control::LoginBox, "LoginBox", K::TextField, {55, 12, 150, 20}, ""},
    ControlRow{control::PasswordLabel, "PasswordLabel", K::Label, {230, 15, 45, 15}, "Пароль :"_w1251},
    ControlRow{control::PasswordBox, "PasswordBox", K::MaskedTextField, {280, 12, 70, 20}, ""},
    ControlRow{control::VideoAddressLabel, "VideoAddressLabel", K::Label, {20, 40, 120, 15},
               "Адрес видеофайла :"_w1251},
    ControlRow{control::VideoAddressBox, "VideoAddressBox", K::TextField, {10, 60, 360, 20}, ""},
};

constexpr WindowRow kMainWindow{window::MainWindow, "MainWindow", "Кловерта"_w1251, {800, 600},
                                kMinimizeBox | kMaximizeBox | kSizingBorder, kMainControls};

constexpr WindowRow kAddressWindow{window::AddressWindow, "AddressWindow", "Логин и пароль"_w1251,
                                   {380, 100}, kMinimizeBox, kAddressControls};

}  // namespace

const WindowRow& MainWindowRow() { return kMainWindow; }
const WindowRow& AddressWindowRow() { return kAddressWindow; }

}  // namespace kloverta
