// Reports where the program's browser view sits, as the window system sees
// it, for the desktop tests under Wine:
//   window_probe.exe OUTPUT_FILE [close]
// writes one line
//   client W H view X Y W H inner W H zoomed Z
// (the main window's client area, the browser view's host in it, the
// browser's own window in the host, and whether the window is maximised),
// or "none" when the main window or its view is not there. With "close",
// it then asks the main window to close, as its close box would.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr wchar_t kCaption[] = L"\x041a\x043b\x043e\x0432\x0435\x0440\x0442\x0430";  // "Кловерта"

RECT ChildRect(HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && (argc != 3 || std::strcmp(argv[2], "close") != 0)) return 2;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  const HWND main = FindWindowW(L"KlovertaWindow", kCaption);
  const HWND host = main == nullptr ? nullptr : FindWindowExW(main, nullptr, L"KlovertaBrowserHost", nullptr);
  if (host == nullptr) {
    std::fprintf(out, "none\n");
    std::fclose(out);
    return 0;
  }
  RECT client = {};
  GetClientRect(main, &client);
  const RECT view = ChildRect(host);
  const HWND browser = GetWindow(host, GW_CHILD);
  const RECT inner = browser == nullptr ? RECT{} : ChildRect(browser);
  std::fprintf(out, "client %ld %ld view %ld %ld %ld %ld inner %ld %ld zoomed %d\n", client.right, client.bottom,
               view.left, view.top, view.right - view.left, view.bottom - view.top, inner.right - inner.left,
               inner.bottom - inner.top, IsZoomed(main) ? 1 : 0);
  std::fclose(out);
  if (argc == 3) PostMessageW(main, WM_CLOSE, 0, 0);
  return 0;
}
