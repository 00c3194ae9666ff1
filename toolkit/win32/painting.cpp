#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {

void Win32Toolkit::Flush() {
  for (const auto& [number, entry] : windows_) {
    RedrawWindow(entry.hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  GdiFlush();
}

void Win32Toolkit::PauseImpl(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

namespace {

// While busy, whatever cursor a window of the thread picks is replaced by
// the wait cursor. The hook sees every window's answer to WM_SETCURSOR, the
// browser's page too, which picks its own cursor without asking its parent;
// a window procedure of ours would hear only from the controls that ask.
thread_local HCURSOR t_busy_cursor = nullptr;

LRESULT CALLBACK BusyCursorHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && t_busy_cursor != nullptr &&
      reinterpret_cast<const CWPRETSTRUCT*>(lparam)->message == WM_SETCURSOR) {
    SetCursor(t_busy_cursor);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void Win32Toolkit::SetBusy(bool busy) {
  t_busy_cursor = busy ? wait_cursor_ : nullptr;
  if (busy && busy_hook_ == nullptr) {
    busy_hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, BusyCursorHook, nullptr, GetCurrentThreadId());
  } else if (!busy && busy_hook_ != nullptr) {
    UnhookWindowsHookEx(busy_hook_);
    busy_hook_ = nullptr;
  }
  if (busy) {
    SetCursor(wait_cursor_);
    return;
  }
  // Let the window under the pointer choose its cursor again, as if the
  // mouse had moved.
  POINT point = {};
  GetCursorPos(&point);
  const HWND under = WindowFromPoint(point);
  if (under == nullptr || WindowOf(under) < 0) return;
  const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

}  // namespace kloverta
