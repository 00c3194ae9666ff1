// The windows and controls of the program, as data: numbers, accessible
// names, kinds, positions, sizes, captions, pictures, and what each button
// does, one row per control. Creation order, and so tab order, is the order
// of the rows; the one exception is the splash row, which is shown on its own
// before the others are created.
#pragma once

#include <span>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kloverta {

namespace window {
inline constexpr int MainWindow = 0;
inline constexpr int AddressWindow = 1;
}  // namespace window

namespace control {
inline constexpr int BrowserView = 2;
inline constexpr int BackButton = 3;
inline constexpr int StopButton = 4;
inline constexpr int RefreshButton = 5;
inline constexpr int ForwardButton = 6;
inline constexpr int SearchBox = 7;
inline constexpr int SearchButton = 8;
inline constexpr int Quality240360Button = 9;
inline constexpr int SplashImage = 10;
inline constexpr int LoginBox = 11;
inline constexpr int PasswordBox = 12;
inline constexpr int VideoAddressBox = 13;
inline constexpr int LoginLabel = 14;
inline constexpr int PasswordLabel = 15;
inline constexpr int VideoAddressLabel = 16;
inline constexpr int Quality480Button = 17;
inline constexpr int Quality720Button = 18;
// In the view's place, only when the browser could not be started: what
// to do, and why, when the engine says.
inline constexpr int BrowserFailedLabel = 19;
inline constexpr int BrowserFailedReasonLabel = 20;
}  // namespace control

namespace picture {
inline constexpr int None = 0;
inline constexpr int Splash = 10;
}  // namespace picture

// What a button does when it is pressed; the shell runs it.
enum class Command { None, Search, GoBack, Stop, Refresh, GoForward, Scan };

struct ButtonCommand {
  Command command = Command::None;
  int quality = 0;  // for Scan: the quality asked for (finder/page_scan.h)
};

struct ControlRow {
  int number;
  // Windows-1251: what assistive technology announces; the caption's words,
  // a field's label, the words that a symbol caption stands for.
  std::string_view accessible_name;
  // Windows-1251: what the control does, shown when the pointer rests on it;
  // every button has one, other controls none.
  std::string_view tooltip;
  ControlKind kind;
  Rect rect;
  std::string_view text;  // Windows-1251; for a picture, unused
  // What a button does; nothing for the other controls.
  ButtonCommand command = {};
  int picture = picture::None;  // what a picture control shows
  // The picture shown alone while the program starts, then moved out of sight.
  bool splash = false;
};

struct WindowRow {
  int number;
  std::string_view caption;  // Windows-1251
  Size client;
  unsigned style;
  std::span<const ControlRow> controls;
};

const WindowRow& MainWindowRow();
const WindowRow& AddressWindowRow();

// The command of a control of the program's windows; Command::None for a
// control that has none, and for a number that is no control.
ButtonCommand CommandOf(int control);

// The row marked as the splash; nullptr when the window has none.
const ControlRow* SplashRowOf(const WindowRow& window);

// What the main window shows in the view's place when the browser cannot be
// started: a short text, made after the controls.
const ControlRow& BrowserFailedRow();
// Below it, the engine's reason, which the program sets as its text.
const ControlRow& BrowserFailedReasonRow();

// What the toolkit is told about the program as it opens: the window whose
// closing ends the program, and the program's icon.
ToolkitSetup ProgramToolkitSetup();

}  // namespace kloverta
