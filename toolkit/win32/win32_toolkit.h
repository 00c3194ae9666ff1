// The toolkit on the Windows window system (USER32, GDI32, COMCTL32), wide
// API throughout: the program's Windows-1251 texts are converted from and
// to code page 1251 here, so captions are right whatever the system's
// ANSI code page is.
//
// One unit for each concern, its header saying what it offers the others:
// win32_toolkit.cpp (making it, its window classes, opening), windows (the
// frame and placing), keyboard (Tab, Enter, the focus), controls (a child
// window for each kind), pictures, painting (painting, pauses, the busy
// cursor), events (messages into the program's events), accessibility and
// owner_only_folder. The members of this class are defined in the unit of
// their concern.
#pragma once

#include <windows.h>

#include <deque>
#include <filesystem>
#include <map>
#include <vector>

#include "toolkit/private_folder.h"
#include "toolkit/scale.h"
#include "toolkit/tab_order.h"
#include "toolkit/toolkit.h"
#include "toolkit/win32/pictures.h"

namespace kloverta {

class Win32Toolkit final : public Toolkit {
 public:
  // Made directly by the tests, which need not say anything about a program.
  explicit Win32Toolkit(const ToolkitSetup& setup = {});
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  void CloseWindow(int window) override;
  Size ClientSize(int window) override;

  bool CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) override;
  bool CreatePictureControl(int control, Rect rect, int picture) override;
  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void MoveControl(int control, Rect rect) override;
  Rect ControlRect(int control) override;
  void SetAccessibleName(int control, std::string_view name) override;

  bool DecodePicture(int picture, std::span<const std::uint8_t> png) override;
  void ReleasePictures() override;

  void Flush() override;
  void SetBusy(bool busy) override;

  Event WaitEvent() override;
  void PostEvent(Event event) override;

  void* NativeHandle(int control) override;
  std::filesystem::path PrivateFolder() override;

  // The top-level window open under `window`, or nullptr.
  HWND WindowHandle(int window) const;

 private:
  bool OpenWindowImpl(int window, std::string_view caption, Size client, unsigned style) override;
  void SetTooltipImpl(int control, std::string_view text) override;
  void PauseImpl(int milliseconds) override;
  // No HoldRightClick: the system's context menus are modal, and the release
  // is dispatched only once the menu has closed, so there is nothing to hold
  // back.

  struct WindowEntry {
    HWND hwnd = nullptr;
    std::vector<int> controls;  // creation order, which is the tab order
    HWND focus = nullptr;       // where the focus was when the window lost it
    HWND tooltip = nullptr;     // the tooltips of its controls, once one has any
  };
  struct ControlEntry {
    HWND hwnd = nullptr;
    int window = -1;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK MessageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void HandleCommand(int window, WPARAM wparam, LPARAM lparam);

  void RegisterClasses(int icon);
  HWND CreateChild(int control, const wchar_t* window_class, DWORD style, DWORD ex_style, Rect rect,
                   std::string_view text);
  void RaiseOverTheView(HWND hwnd);
  void MoveFocus(int window, TabDirection direction);
  bool Reactivate(int window, WPARAM state);
  void DestroyControl(int control);
  int WindowOf(HWND hwnd) const;
  bool Swallow(const MSG& msg) const;
  void Queue(Event event);
  bool StartPumpFiber();
  static void CALLBACK PumpFiber(void* self);
  void PumpUntilEvent();
  void PumpMessage();

  HINSTANCE instance_ = nullptr;
  // Taken once, at the start: the system's DPI then.
  LayoutScale scale_;
  HWND message_window_ = nullptr;  // receives the posted program events
  HACCEL tab_keys_ = nullptr;
  HFONT font_ = nullptr;
  HCURSOR wait_cursor_ = nullptr;
  HHOOK busy_hook_ = nullptr;
  void* app_fiber_ = nullptr;   // the program's own
  void* pump_fiber_ = nullptr;  // the message loop's
  bool on_pump_fiber_ = false;
  bool size_move_ = false;  // the system's loop for a border drag is running
  std::map<int, WindowEntry> windows_;
  std::map<int, ControlEntry> controls_;
  std::map<int, OwnedBitmap> pictures_;
  int last_opened_ = -1;
  bool opening_ = false;       // no events while a window is being set up
  std::deque<Event> pending_;  // ready for WaitEvent
  std::deque<Event> posted_;   // waiting behind the window messages already queued
  PrivateFolderOwner private_folder_;
};

}  // namespace kloverta
