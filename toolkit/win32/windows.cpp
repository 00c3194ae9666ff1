#include "toolkit/win32/windows.h"

#include "toolkit/placement.h"
#include "toolkit/win32/win32_toolkit.h"
#include "toolkit/win32/window_classes.h"

namespace kloverta {

DWORD FrameStyle(unsigned style) {
  DWORD frame = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (style & kMinimizeBox) frame |= WS_MINIMIZEBOX;
  if (style & kMaximizeBox) frame |= WS_MAXIMIZEBOX;
  if (style & kSizingBorder) frame |= WS_THICKFRAME;
  return frame;
}

// The first window the program shows takes the state it was started in (a
// shortcut set to "Maximised", say). Windows makes the first ShowWindow call
// do so whatever it asks for; Wine does not, so it is asked for plainly.
// Started hidden, the program shows its window all the same.
int FirstShowCommand() {
  static bool shown_before = false;
  if (shown_before) return SW_SHOWNORMAL;
  shown_before = true;
  STARTUPINFOW start = {};
  start.cb = sizeof(start);
  GetStartupInfoW(&start);
  if ((start.dwFlags & STARTF_USESHOWWINDOW) == 0 || start.wShowWindow == SW_HIDE) return SW_SHOWNORMAL;
  return start.wShowWindow;
}

// The outer size follows from the client size and the frame; a window larger
// than the screen is cut to it, which leaves it at the corner with a smaller
// client area.
void PlaceCentred(HWND hwnd, Size client) {
  RECT outer = {0, 0, client.width, client.height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  const FrameExtents frame = {-outer.left, outer.right - client.width, -outer.top, outer.bottom - client.height};
  const Rect screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const Placement placement = CentredPlacement(screen, client, frame);
  SetWindowPos(hwnd, nullptr, placement.x, placement.y, placement.outer.width, placement.outer.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The program's sizes and places are in the layout's units; the window
// system's, from here on, in pixels.
bool Win32Toolkit::OpenWindowImpl(int window, std::string_view caption, Size logical_client, unsigned style) {
  const Size client = scale_.ToDevice(logical_client);
  opening_ = true;
  const HWND hwnd = CreateWindowExW(0, kWindowClass, Wide(caption).c_str(), FrameStyle(style), CW_USEDEFAULT,
                                    CW_USEDEFAULT, client.width, client.height, nullptr, nullptr, instance_, this);
  if (hwnd == nullptr) {
    opening_ = false;
    return false;
  }
  windows_[window].hwnd = hwnd;
  last_opened_ = window;
  PlaceCentred(hwnd, client);
  ShowWindow(hwnd, FirstShowCommand());
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
  opening_ = false;
  // The window may have its final size already and not the one asked for:
  // cut to a small screen, or maximised by the first show when the program
  // was started so. The size changes on the way came while nothing could
  // use them; the program learns of the result once the window is set up,
  // as of any later change.
  if (!IsIconic(hwnd) && ClientSize(window) != logical_client) Queue({SizeEvent, window, 0});
  return true;
}

void Win32Toolkit::CloseWindow(int window) {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return;
  for (const int control : found->second.controls) controls_.erase(control);
  const HWND hwnd = found->second.hwnd;
  windows_.erase(found);
  if (last_opened_ == window) last_opened_ = -1;
  DestroyWindow(hwnd);
}

Size Win32Toolkit::ClientSize(int window) {
  const HWND hwnd = WindowHandle(window);
  RECT area = {};
  if (hwnd == nullptr || !GetClientRect(hwnd, &area)) return {};
  return scale_.ToLogical(Size{area.right - area.left, area.bottom - area.top});
}

HWND Win32Toolkit::WindowHandle(int window) const {
  const auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second.hwnd;
}

int Win32Toolkit::WindowOf(HWND hwnd) const {
  const HWND root = hwnd == nullptr ? nullptr : GetAncestor(hwnd, GA_ROOT);
  for (const auto& [number, entry] : windows_) {
    if (entry.hwnd == root) return number;
  }
  return -1;
}

}  // namespace kloverta
