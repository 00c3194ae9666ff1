#include "toolkit/win32/keyboard.h"

#include <vector>

#include "toolkit/win32/win32_toolkit.h"
#include "toolkit/win32/window_classes.h"

namespace kloverta {

HACCEL CreateTabKeys() {
  ACCEL keys[] = {
      {FVIRTKEY, VK_TAB, kNextTabStop},
      {FVIRTKEY | FSHIFT, VK_TAB, kPreviousTabStop},
  };
  return CreateAcceleratorTableW(keys, 2);
}

std::optional<TabDirection> TabCommand(WPARAM wparam, LPARAM lparam) {
  const WORD id = LOWORD(wparam);
  if (lparam != 0 || HIWORD(wparam) != 1) return std::nullopt;
  if (id == kNextTabStop) return TabDirection::kForwards;
  if (id == kPreviousTabStop) return TabDirection::kBackwards;
  return std::nullopt;
}

bool IsEnterChar(const MSG& msg) { return msg.message == WM_CHAR && (msg.wParam == L'\r' || msg.wParam == L'\n'); }

bool IsEdit(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return lstrcmpiW(name, L"Edit") == 0;
}

bool IsEnabledTabStop(HWND hwnd) {
  return (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowEnabled(hwnd) && IsWindowVisible(hwnd);
}

void FocusTabStop(HWND hwnd) {
  SetFocus(hwnd);
  if (IsEdit(hwnd)) SendMessageW(hwnd, EM_SETSEL, 0, -1);
}

HWND FocusWithin(HWND window) {
  const HWND focus = GetFocus();
  return focus != nullptr && IsChild(window, focus) ? focus : nullptr;
}

// Enter in a text field of ours does nothing, not even a beep.
bool Win32Toolkit::Swallow(const MSG& msg) const {
  if (!IsEnterChar(msg)) return false;
  const int control = GetDlgCtrlID(msg.hwnd);
  const auto found = controls_.find(control);
  return found != controls_.end() && found->second.hwnd == msg.hwnd && IsEdit(msg.hwnd);
}

// Through the window's enabled, visible tab stops (NextTabStop), from the
// control that holds the focus, itself or inside it as the page is inside
// its host.
void Win32Toolkit::MoveFocus(int window, TabDirection direction) {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return;
  const std::vector<int>& order = found->second.controls;
  const HWND focus = GetFocus();
  std::vector<TabControl> tab;
  for (const int control : order) {
    const HWND hwnd = controls_[control].hwnd;
    tab.push_back({IsEnabledTabStop(hwnd), focus != nullptr && (hwnd == focus || IsChild(hwnd, focus))});
  }
  const std::optional<std::size_t> next = NextTabStop(tab, direction);
  if (next) FocusTabStop(controls_[order[*next]].hwnd);
}

// A window that becomes active again gives the focus back to the control
// that had it, as a dialog box does, so that Tab goes on from there.
bool Win32Toolkit::Reactivate(int window, WPARAM state) {
  WindowEntry& entry = windows_[window];
  if (LOWORD(state) == WA_INACTIVE) {
    entry.focus = FocusWithin(entry.hwnd);
    return false;
  }
  if (entry.focus == nullptr || !IsWindow(entry.focus) || !IsChild(entry.hwnd, entry.focus) || HIWORD(state) != 0) {
    return false;
  }
  SetFocus(entry.focus);
  return true;
}

}  // namespace kloverta
