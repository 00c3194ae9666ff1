#include "toolkit/win32/events.h"

#include "toolkit/win32/keyboard.h"
#include "toolkit/win32/win32_toolkit.h"
#include "toolkit/win32/window_classes.h"

namespace kloverta {

void* CreatorOf(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

std::optional<int> ReportedControl(WPARAM wparam, LPARAM lparam) {
  const WORD code = HIWORD(wparam);
  const bool reported = code == BN_CLICKED || code == EN_CHANGE || code == EN_SETFOCUS || code == EN_KILLFOCUS;
  if (lparam == 0 || !reported) return std::nullopt;
  return LOWORD(wparam);
}

bool IsReportedSize(WPARAM kind) { return kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED; }

// The message loop runs on a fiber of its own. Normally it hands over an
// event after each message it dispatches; but while the user drags a
// window's border the system runs a loop of its own inside that dispatch,
// and the program must still see each size change as it happens (so the
// browser view follows the border). The window procedure then switches to
// the program right away, and the system's loop goes on when the program
// next waits.
Event Win32Toolkit::WaitEvent() {
  if (pending_.empty()) {
    if (StartPumpFiber()) {
      on_pump_fiber_ = true;
      SwitchToFiber(pump_fiber_);
    } else {
      PumpUntilEvent();
    }
  }
  const Event event = pending_.front();
  pending_.pop_front();
  return event;
}

bool Win32Toolkit::StartPumpFiber() {
  if (pump_fiber_ != nullptr) return true;
  // A thread that is a fiber already belongs to someone else's scheme;
  // the loop then runs on the program's own stack.
  if (app_fiber_ == nullptr) app_fiber_ = ConvertThreadToFiber(nullptr);
  if (app_fiber_ == nullptr) return false;
  pump_fiber_ = CreateFiber(0, PumpFiber, this);
  return pump_fiber_ != nullptr;
}

void CALLBACK Win32Toolkit::PumpFiber(void* self) {
  auto* toolkit = static_cast<Win32Toolkit*>(self);
  for (;;) {
    toolkit->PumpUntilEvent();
    toolkit->on_pump_fiber_ = false;
    SwitchToFiber(toolkit->app_fiber_);
  }
}

void Win32Toolkit::PumpUntilEvent() {
  while (pending_.empty()) PumpMessage();
}

void Win32Toolkit::PumpMessage() {
  MSG msg = {};
  const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  if (got == 0 || got == -1) {
    // The session is ending: every window is asked to close.
    for (const auto& [number, entry] : windows_) Queue({CloseEvent, number, 0});
    if (pending_.empty()) Queue({CloseEvent, -1, 0});
    return;
  }
  const int window = WindowOf(msg.hwnd);
  if (window >= 0 && TranslateAcceleratorW(WindowHandle(window), tab_keys_, &msg)) return;
  if (Swallow(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  // After the control itself (the browser's context menu, say) has had it.
  if (msg.message == WM_RBUTTONUP) Queue({RightButtonUpEvent, WindowOf(msg.hwnd), 0});
}

void Win32Toolkit::Queue(Event event) {
  pending_.push_back(event);
  if (size_move_ && on_pump_fiber_) {
    on_pump_fiber_ = false;
    SwitchToFiber(app_fiber_);
  }
}

void Win32Toolkit::PostEvent(Event event) {
  posted_.push_back(event);
  if (message_window_ == nullptr || !PostMessageW(message_window_, kPostedEventMessage, 0, 0)) {
    Queue(posted_.front());
    posted_.pop_front();
  }
}

LRESULT CALLBACK Win32Toolkit::MessageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<Win32Toolkit*>(CreatorOf(hwnd, message, lparam));
  if (message == kPostedEventMessage && self != nullptr && !self->posted_.empty()) {
    self->Queue(self->posted_.front());
    self->posted_.pop_front();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Toolkit::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<Win32Toolkit*>(CreatorOf(hwnd, message, lparam));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->HandleWindowMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32Toolkit::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const int window = WindowOf(hwnd);
  switch (message) {
    case WM_CLOSE:
      if (window >= 0) Queue({CloseEvent, window, 0});
      return 0;
    // Once the session ends the system may end the process at any moment,
    // without the program's shutdown, so the private folder goes now. If the
    // end is called off, the next scan makes a new one.
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      if (message == WM_QUERYENDSESSION) private_folder_.Drop();
      if (message == WM_ENDSESSION && wparam != FALSE) private_folder_.Close();
      return message == WM_QUERYENDSESSION ? TRUE : 0;
    case WM_ACTIVATE:
      if (window >= 0 && Reactivate(window, wparam)) return 0;
      break;
    case WM_ENTERSIZEMOVE: size_move_ = true; break;
    case WM_EXITSIZEMOVE: size_move_ = false; break;
    case WM_SIZE:
      if (window >= 0 && !opening_ && IsReportedSize(wparam)) Queue({SizeEvent, window, 0});
      return 0;
    case WM_COMMAND: HandleCommand(window, wparam, lparam); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Toolkit::HandleCommand(int window, WPARAM wparam, LPARAM lparam) {
  if (const std::optional<TabDirection> direction = TabCommand(wparam, lparam)) {
    if (window >= 0) MoveFocus(window, *direction);
    return;
  }
  const std::optional<int> control = ReportedControl(wparam, lparam);
  if (control && controls_.count(*control) != 0) Queue({ControlEvent, window, *control});
}

}  // namespace kloverta
