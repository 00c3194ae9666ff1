#include "toolkit/win32/painting.h"

#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {

namespace {

// The hook sees every window's answer to WM_SETCURSOR, the browser's page
// too, which picks its own cursor without asking its parent; a window
// procedure of ours would hear only from the controls that ask.
thread_local HCURSOR t_busy_cursor = nullptr;

LRESULT CALLBACK BusyCursorHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && t_busy_cursor != nullptr &&
      reinterpret_cast<const CWPRETSTRUCT*>(lparam)->message == WM_SETCURSOR) {
    SetCursor(t_busy_cursor);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void PaintNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void HookBusyCursor(HHOOK& hook, HCURSOR cursor) {
  t_busy_cursor = cursor;
  if (cursor != nullptr && hook == nullptr) {
    hook = SetWindowsHookExW(WH_CALLWNDPROCRET, BusyCursorHook, nullptr, GetCurrentThreadId());
  } else if (cursor == nullptr && hook != nullptr) {
    UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
}

void LetChooseCursor(HWND under, POINT point) {
  const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

void Win32Toolkit::Flush() {
  for (const auto& [number, entry] : windows_) PaintNow(entry.hwnd);
  GdiFlush();
}

void Win32Toolkit::PauseImpl(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void Win32Toolkit::SetBusy(bool busy) {
  HookBusyCursor(busy_hook_, busy ? wait_cursor_ : nullptr);
  if (busy) {
    SetCursor(wait_cursor_);
    return;
  }
  POINT point = {};
  GetCursorPos(&point);
  const HWND under = WindowFromPoint(point);
  if (under != nullptr && WindowOf(under) >= 0) LetChooseCursor(under, point);
}

}  // namespace kloverta
