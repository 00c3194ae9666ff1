// The toolkit's contract kept by the Win32 backend under Wine. Input goes in
// as the other Win32 tests send it, as window messages posted to the
// thread's queue.
#include "tests/contract/toolkit_contract.h"
#include "toolkit/win32/win32_toolkit.h"

namespace kloverta {
namespace {

// Tab keys that reach a control, whatever the toolkit did before.
int g_tabs = 0;
WNDPROC g_watched_proc = nullptr;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if ((message == WM_KEYDOWN || message == WM_CHAR) && wparam == VK_TAB) ++g_tabs;
  return CallWindowProcW(g_watched_proc, hwnd, message, wparam, lparam);
}

struct Win32Driver {
  static constexpr bool kInput = true;

  std::unique_ptr<Toolkit> Open() { return std::make_unique<Win32Toolkit>(); }
  // A marker posted now waits behind every message already queued.
  void Settle(Toolkit&) {}

  static HWND Handle(Toolkit& toolkit, int control) { return static_cast<HWND>(toolkit.NativeHandle(control)); }
  static HWND WindowOf(Toolkit& toolkit, const WindowRow& window) {
    return static_cast<Win32Toolkit&>(toolkit).WindowHandle(window.number);
  }

  void PutPage(Toolkit& toolkit, int host) {
    page = CreateWindowExW(0, L"Static", L"page", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, Handle(toolkit, host), nullptr,
                           nullptr, nullptr);
    page_host = host;
  }
  void Focus(Toolkit& toolkit, int control) { SetFocus(control == page_host ? page : Handle(toolkit, control)); }
  void Unfocus(Toolkit& toolkit, const WindowRow& window) { SetFocus(WindowOf(toolkit, window)); }
  int Focused(Toolkit& toolkit, const WindowRow& window) {
    const HWND focus = GetFocus();
    if (focus == nullptr) return -1;
    for (const ControlRow& row : window.controls) {
      if (Handle(toolkit, row.number) == focus) return row.number;
    }
    if (page != nullptr && focus == page && GetAncestor(page, GA_ROOT) == WindowOf(toolkit, window)) return page_host;
    return -1;
  }
  void PressTab(Toolkit& toolkit, const WindowRow& window, bool shift) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    const HWND focus = GetFocus();
    const HWND target = focus != nullptr && GetAncestor(focus, GA_ROOT) == WindowOf(toolkit, window)
                            ? focus
                            : WindowOf(toolkit, window);
    PostMessageW(target, WM_KEYDOWN, VK_TAB, 1 | (0x0F << 16));
    toolkit.PostEvent({kMarker, -1, 0});
    while (toolkit.WaitEvent().code != kMarker) {
    }
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }
  void PressEnter(Toolkit&, const WindowRow&) {
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 1 | (0x1C << 16));
    PostMessageW(focus, WM_CHAR, L'\r', 1 | (0x1C << 16));
  }
  void WatchTabs(Toolkit& toolkit, int control) {
    watched = control == page_host ? page : Handle(toolkit, control);
    g_tabs = 0;
    g_watched_proc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
  }
  int TabsSeen(Toolkit&) {
    SetWindowLongPtrW(watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_watched_proc));
    return g_tabs;
  }
  void Hide(Toolkit& toolkit, int control) { ShowWindow(Handle(toolkit, control), SW_HIDE); }
  void Disable(Toolkit& toolkit, int control) { EnableWindow(Handle(toolkit, control), FALSE); }
  void RequestClose(Toolkit& toolkit, const WindowRow& window) {
    PostMessageW(WindowOf(toolkit, window), WM_CLOSE, 0, 0);
  }
  // The pause sleeps, and only this thread takes messages out of its queue:
  // a click queued just before the pause has come while it runs. It is
  // still queued afterwards unless the pause handled it.
  int ClickDuringPause(Toolkit& toolkit, const WindowRow&, int button, int milliseconds) {
    const HWND hwnd = Handle(toolkit, button);
    EXPECT_TRUE(PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)));
    EXPECT_TRUE(PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)));
    toolkit.Pause(milliseconds);
    MSG msg = {};
    return PeekMessageW(&msg, hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE) ? 0 : 1;
  }

  static constexpr int kMarker = 4243;
  HWND page = nullptr;
  int page_host = 0;
  HWND watched = nullptr;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ToolkitContract, Win32Driver);

}  // namespace
}  // namespace kloverta
