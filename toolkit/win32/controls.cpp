#include "toolkit/win32/controls.h"

#include <algorithm>

#include "toolkit/win32/accessibility.h"
#include "toolkit/win32/win32_toolkit.h"
#include "toolkit/win32/window_classes.h"

namespace kloverta {

std::optional<ChildClass> ChildClassOf(ControlKind kind) {
  const DWORD tab = IsTabStop(kind) ? WS_TABSTOP : 0;
  switch (kind) {
    case ControlKind::TextField: return ChildClass{L"Edit", tab | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE, true};
    case ControlKind::MaskedTextField:
      return ChildClass{L"Edit", tab | ES_AUTOHSCROLL | ES_LEFT | ES_PASSWORD, WS_EX_CLIENTEDGE, true};
    case ControlKind::PushButton: return ChildClass{L"Button", tab | BS_PUSHBUTTON, 0, true};
    case ControlKind::Label: return ChildClass{L"Static", SS_LEFT, 0, true};
    case ControlKind::Picture: return std::nullopt;
    case ControlKind::BrowserHost: return ChildClass{kHostClass, WS_CLIPCHILDREN, 0, false};
  }
  return std::nullopt;
}

LRESULT CALLBACK BrowserHostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE) {
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool IsBrowserHost(HWND hwnd) {
  wchar_t window_class[32] = {};
  GetClassNameW(hwnd, window_class, 32);
  return std::wstring_view(window_class) == kHostClass;
}

bool Overlap(HWND one, HWND other) {
  RECT first = {};
  RECT second = {};
  RECT common = {};
  return GetWindowRect(one, &first) && GetWindowRect(other, &second) && IntersectRect(&common, &first, &second);
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

Rect RectInParent(HWND hwnd) {
  RECT area = {};
  if (!GetWindowRect(hwnd, &area)) return {};
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&area), 2);
  return {area.left, area.top, area.right - area.left, area.bottom - area.top};
}

HWND Win32Toolkit::CreateChild(int control, const wchar_t* window_class, DWORD style, DWORD ex_style, Rect rect,
                               std::string_view text) {
  const HWND parent = WindowHandle(last_opened_);
  if (parent == nullptr) return nullptr;
  // A number in use is taken over: its old window goes first, so if the creation below fails the
  // number has no control at all.
  DestroyControl(control);
  const Rect placed = scale_.ToDevice(rect);
  const HWND hwnd = CreateWindowExW(ex_style, window_class, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, placed.x,
                                    placed.y, placed.width, placed.height, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)), instance_, nullptr);
  if (hwnd == nullptr) return nullptr;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Runs before the new control is listed; a host listed already would find itself in the loop,
  // overlap itself and be raised.
  RaiseOverTheView(hwnd);
  controls_[control] = {hwnd, last_opened_};
  windows_[last_opened_].controls.push_back(control);
  return hwnd;
}

// A new child goes below its siblings, so a text made in an empty view's
// place would be hidden by the view's area; it is shown above it instead.
// Every other control keeps the order it was made in, by which the system
// names a field after the label before it.
void Win32Toolkit::RaiseOverTheView(HWND hwnd) {
  for (const int other : windows_[last_opened_].controls) {
    const HWND host = controls_[other].hwnd;
    if (IsBrowserHost(host) && Overlap(hwnd, host)) {
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return;
    }
  }
}

bool Win32Toolkit::CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) {
  const std::optional<ChildClass> child = ChildClassOf(kind);
  if (!child) return CreatePictureControl(control, rect, -1);
  return CreateChild(control, child->name, child->style, child->ex_style, rect, child->captioned ? text : "") !=
         nullptr;
}

void Win32Toolkit::DestroyControl(int control) {
  const auto found = controls_.find(control);
  if (found == controls_.end()) return;
  const HWND hwnd = found->second.hwnd;
  const auto window = windows_.find(found->second.window);
  // Both records go before the window does, so a notification sent during DestroyWindow finds no
  // control and queues no event.
  if (window != windows_.end()) std::erase(window->second.controls, control);
  controls_.erase(found);
  DestroyWindow(hwnd);
}

void Win32Toolkit::SetText(int control, std::string_view text) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  if (hwnd != nullptr) SetWindowTextW(hwnd, Wide(text).c_str());
}

std::string Win32Toolkit::GetText(int control) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  return hwnd == nullptr ? std::string() : Narrow(WindowText(hwnd));
}

void Win32Toolkit::MoveControl(int control, Rect logical) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  if (hwnd == nullptr) return;
  const Rect rect = scale_.ToDevice(logical);
  // Without SWP_NOZORDER the null handle would mean HWND_TOP, and each move would raise the
  // control.
  SetWindowPos(hwnd, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32Toolkit::ControlRect(int control) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  return hwnd == nullptr ? Rect{} : scale_.ToLogical(RectInParent(hwnd));
}

// A name the system's annotation service refuses leaves the one Windows
// derives (the caption, or the label made just before a field); that is all.
void Win32Toolkit::SetAccessibleName(int control, std::string_view name) {
  const auto found = controls_.find(control);
  if (found == controls_.end()) return;
  const HWND hwnd = found->second.hwnd;
  const std::wstring wide = Wide(name);
  kloverta::SetAccessibleName(hwnd, wide);
}

void Win32Toolkit::SetTooltipImpl(int control, std::string_view text) {
  const auto found = controls_.find(control);
  if (found == controls_.end()) return;
  // Passed by reference, so the tooltip window made for the first control is kept in the entry and
  // serves the window's other controls.
  AddTooltip(windows_[found->second.window].tooltip, found->second.hwnd, Wide(text));
}

void* Win32Toolkit::NativeHandle(int control) {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second.hwnd;
}

}  // namespace kloverta
