#include <optional>
#include <vector>

#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {

namespace {

bool IsEnabledTabStop(HWND hwnd) {
  return (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowEnabled(hwnd) && IsWindowVisible(hwnd);
}

bool IsEdit(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return lstrcmpiW(name, L"Edit") == 0;
}

}  // namespace

// Enter in a text field of ours does nothing, not even a beep.
bool Win32Toolkit::Swallow(const MSG& msg) const {
  if (msg.message != WM_CHAR || (msg.wParam != L'\r' && msg.wParam != L'\n')) return false;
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
  if (!next) return;
  const HWND hwnd = controls_[order[*next]].hwnd;
  SetFocus(hwnd);
  if (IsEdit(hwnd)) SendMessageW(hwnd, EM_SETSEL, 0, -1);
}

// A window that becomes active again gives the focus back to the control
// that had it, as a dialog box does, so that Tab goes on from there.
bool Win32Toolkit::Reactivate(int window, WPARAM state) {
  WindowEntry& entry = windows_[window];
  if (LOWORD(state) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    entry.focus = focus != nullptr && IsChild(entry.hwnd, focus) ? focus : nullptr;
    return false;
  }
  if (entry.focus == nullptr || !IsWindow(entry.focus) || !IsChild(entry.hwnd, entry.focus) || HIWORD(state) != 0) {
    return false;
  }
  SetFocus(entry.focus);
  return true;
}

}  // namespace kloverta
