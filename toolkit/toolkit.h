// The program's window system: windows, controls and pictures addressed by
// number, and events delivered one integer code at a time.
//
// One backend is built into each program (CMake picks toolkit/gtk,
// toolkit/win32 or, for tests, toolkit/scripted). Every text that crosses
// this interface is Windows-1251; backends convert at their own edge.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kloverta {

// The four event codes the program reacts to. A backend may deliver other
// codes as well (mouse moves, key presses); the program ignores them.
inline constexpr int SizeEvent = 5;
inline constexpr int CloseEvent = 16;
inline constexpr int RightButtonUpEvent = 517;
inline constexpr int ControlEvent = 13100;

struct Event {
  int code = 0;
  int window = -1;  // the window the event concerns
  int control = 0;  // for ControlEvent: the control that reported
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ControlKind {
  TextField,        // single-line edit, sunken border, scrolls horizontally; tab stop
  MaskedTextField,  // the same with masked input
  PushButton,       // tab stop
  Label,            // left-aligned static text; not a tab stop
  Picture,          // draws a picture at the layout's scale from its top-left corner; not a tab stop
  BrowserHost,      // an empty area that the browser view fills; not a tab stop
};

// Which kinds take the focus on Tab: the fields and the buttons.
constexpr bool IsTabStop(ControlKind kind) {
  return kind == ControlKind::TextField || kind == ControlKind::MaskedTextField || kind == ControlKind::PushButton;
}

// Window style flags. Every window has a caption bar with a system menu and
// is centred on the primary screen, shown and activated.
enum WindowStyle : unsigned {
  kMinimizeBox = 1u << 0,
  kMaximizeBox = 1u << 1,
  kSizingBorder = 1u << 2,
};

// Each public call that has a rule of its own, the same on every system,
// applies it here and hands the rest to the backend's *Impl; the other calls
// are the backend's alone.
class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // ---- windows ----
  // Sizes and places are the layout's: pixels at 96 dpi. Where the desktop's
  // text is larger, the backend scales them to its pixels (toolkit/scale.h)
  // and back, so the program sees the same numbers at any text size.
  //
  // Opens a top-level window with the given client size. A window already
  // open under `window` is closed first, with its controls. Controls created
  // afterwards go into this window. Fails (false) when the system refuses.
  bool OpenWindow(int window, std::string_view caption, Size client, unsigned style) {
    CloseWindow(window);
    return OpenWindowImpl(window, caption, client, style);
  }
  // Closes a window and its controls; a window that is not open is ignored.
  virtual void CloseWindow(int window) = 0;
  virtual Size ClientSize(int window) = 0;

  // ---- controls ----
  // Creates a control in the window opened last, in client coordinates.
  // Tab and Shift+Tab cycle through a window's tab stops (IsTabStop) in
  // creation order.
  virtual bool CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) = 0;
  // A Picture control showing picture `picture`; an empty area when the
  // picture does not exist.
  virtual bool CreatePictureControl(int control, Rect rect, int picture) = 0;
  virtual void SetText(int control, std::string_view text) = 0;
  virtual std::string GetText(int control) = 0;
  virtual void MoveControl(int control, Rect rect) = 0;
  virtual Rect ControlRect(int control) = 0;
  // What assistive technology announces for a control, in place of what the
  // system would derive from its caption or from a label beside it.
  // A backend without assistive technology (a test's) may ignore it.
  virtual void SetAccessibleName(int /*control*/, std::string_view /*name*/) {}
  // The words shown beside a control while the pointer rests on it; assistive
  // technology reads them as its description. No words, no tooltip: a
  // control whose row has none gets nothing.
  void SetTooltip(int control, std::string_view text) {
    if (!text.empty()) SetTooltipImpl(control, text);
  }

  // ---- pictures ----
  // Decodes a PNG image into a 24-bit bitmap held as picture `picture`.
  virtual bool DecodePicture(int picture, std::span<const std::uint8_t> png) = 0;
  virtual void ReleasePictures() = 0;

  // ---- painting, pauses, the busy cursor ----
  // Paints everything that is pending, now.
  virtual void Flush() = 0;
  // Waits without handling any event; a pause of less than nothing is none.
  void Pause(int milliseconds) { PauseImpl(milliseconds > 0 ? milliseconds : 0); }
  // Shows (or stops showing) the busy cursor over every window of the program;
  // while it shows, input waits for the next WaitEvent, as during Pause.
  virtual void SetBusy(bool busy) = 0;

  // ---- events ----
  // Waits, without a time limit, for the next event of any window.
  virtual Event WaitEvent() = 0;
  // Queues an event behind those already waiting; adapters use it to report.
  virtual void PostEvent(Event event) = 0;

  // ---- right clicks ----
  // For the adapter of a control that opens a context menu of its own on a
  // right click, perhaps only after the press has gone by (the page's menu
  // comes from another process): keeps the RightButtonUpEvent of the right
  // click in progress back, so that the program hears of the click once the
  // menu has closed, as it does after a modal menu. Returns the click, or 0
  // when no right click is in progress. A backend whose menus are modal has
  // nothing to hold back.
  virtual int HoldRightClick() { return 0; }
  // The menu of `click` has closed, or none is coming: its RightButtonUpEvent
  // goes now if the button is up, otherwise on its release. A click that is
  // over, and 0, are ignored.
  void LetRightClickGo(int click) {
    if (click != 0) LetRightClickGoImpl(click);
  }

  // ---- the native handle ----
  // The native object behind a control, for the adapter that fills a
  // BrowserHost (a GtkWidget* container, or an HWND); nullptr when none.
  virtual void* NativeHandle(int control) = 0;

  // ---- the private folder ----
  // A folder that only this run of the program uses, readable and writable by
  // its owner alone; created on first use and removed with the toolkit.
  // Empty when it cannot be created.
  virtual std::filesystem::path PrivateFolder() = 0;

 private:
  // The backend's part of the calls above of the same name.
  virtual bool OpenWindowImpl(int window, std::string_view caption, Size client, unsigned style) = 0;
  virtual void SetTooltipImpl(int control, std::string_view text) = 0;
  virtual void PauseImpl(int milliseconds) = 0;
  // A backend whose menus are modal holds nothing back, and has nothing to let go.
  virtual void LetRightClickGoImpl(int /*click*/) {}
};

// What the program tells the window system about itself as it opens it.
struct ToolkitSetup {
  // The window that a request to end from outside the program (a polite
  // kill, the end of the session) closes, as its close box would; -1: none.
  int main_window = -1;
  // The program's icon, shown by each of its windows: a PNG for a system
  // that takes a picture (X11); empty for none.
  std::span<const std::uint8_t> icon_png;
  // The same icon as the number of its group in the program's own resources,
  // for a system that takes it from there, at every size it shows (Windows);
  // 0 for none.
  int icon_resource = 0;
};

// The window system, or why it cannot be had.
struct OpenedToolkit {
  std::unique_ptr<Toolkit> toolkit;  // null when the window system cannot be reached
  std::string failure;               // Windows-1251: the cause, when there is no toolkit
};

// Implemented by the backend that is built.
OpenedToolkit OpenToolkit(const ToolkitSetup& setup);

// One line to whoever started the program, on its error output, before or
// without a window: a start that cannot go on, or goes on past something.
// `line` is Windows-1251, without the program's name or the line's end. A
// program that has no such output (a Windows GUI program) says nothing.
void TellAtStart(std::string_view line);

}  // namespace kloverta
