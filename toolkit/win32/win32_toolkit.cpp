#include "toolkit/win32/win32_toolkit.h"

#include <commctrl.h>
#include <sddl.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#include "codepage/cp1251.h"
#include "toolkit/picture.h"
#include "toolkit/placement.h"
#include "toolkit/scale.h"
#include "toolkit/win32/accessibility.h"
#include "toolkit/win32/resource_ids.h"

namespace kloverta {

namespace {

constexpr wchar_t kWindowClass[] = L"KlovertaWindow";
constexpr wchar_t kHostClass[] = L"KlovertaBrowserHost";
constexpr wchar_t kMessageClass[] = L"KlovertaEvents";

// WM_COMMAND identifiers of the Tab accelerators, far above any control number.
constexpr WORD kNextTabStop = 0x7F01;
constexpr WORD kPreviousTabStop = 0x7F02;
// Sent to the message window for each PostEvent.
constexpr UINT kPostedEventMessage = WM_APP + 1;

std::wstring Wide(std::string_view text) {
  const std::u16string utf16 = Cp1251ToUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Narrow(const std::wstring& text) {
  const std::u16string utf16(text.begin(), text.end());
  return Utf16ToCp1251(utf16);
}

DWORD FrameStyle(unsigned style) {
  DWORD frame = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (style & kMinimizeBox) frame |= WS_MINIMIZEBOX;
  if (style & kMaximizeBox) frame |= WS_MAXIMIZEBOX;
  if (style & kSizingBorder) frame |= WS_THICKFRAME;
  return frame;
}

bool IsTabStop(HWND hwnd) {
  return (GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowEnabled(hwnd) && IsWindowVisible(hwnd);
}

bool IsEdit(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return lstrcmpiW(name, L"Edit") == 0;
}

// Rows of a 24-bit DIB run bottom-up unless the height is negative, hold
// blue-green-red, and are padded to four bytes.
HBITMAP CreateBitmap24(const Bitmap& picture) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = picture.rgb.data() + static_cast<std::size_t>(y) * picture.width * 3;
    std::uint8_t* row = out + y * stride;
    for (int x = 0; x < picture.width; ++x) {
      row[x * 3 + 0] = in[x * 3 + 2];
      row[x * 3 + 1] = in[x * 3 + 1];
      row[x * 3 + 2] = in[x * 3 + 0];
    }
  }
  GdiFlush();
  return bitmap;
}

// "Full access for this user alone, inherited by everything inside", as a
// security descriptor string, or empty when the user cannot be told.
std::wstring OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<BYTE> buffer(256);
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    ok = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  }
  CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return {};
  }
  std::wstring descriptor = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  return descriptor;
}

// Tries fresh names in the temporary folder until one is free.
std::filesystem::path CreateFolderIn(SECURITY_ATTRIBUTES& security) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[40] = {};
    wsprintfW(name, L"kloverta-%08lx%08lx", static_cast<unsigned long>(entropy()),
              static_cast<unsigned long>(GetCurrentProcessId()));
    const std::wstring folder = std::wstring(temp) + name;
    if (CreateDirectoryW(folder.c_str(), &security)) return std::filesystem::path(folder);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// A fresh folder in the user's temporary folder that only the user can open.
std::filesystem::path MakePrivateFolder() {
  SECURITY_ATTRIBUTES owner_only = {sizeof(owner_only), nullptr, FALSE};
  const std::wstring descriptor = OwnerOnlyDescriptor();
  if (descriptor.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                descriptor.c_str(), SDDL_REVISION_1, &owner_only.lpSecurityDescriptor, nullptr)) {
    return {};
  }
  std::filesystem::path folder = CreateFolderIn(owner_only);
  LocalFree(owner_only.lpSecurityDescriptor);
  return folder;
}

void RemovePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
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

// The system's text resolution; the program says it knows of DPI (its
// manifest), so the layout follows it here, by the rule both toolkits share.
LayoutScale SystemScale() {
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) return {};
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return LayoutScale::ForResolution(dpi);
}

}  // namespace

Win32Toolkit::Win32Toolkit()
    : instance_(GetModuleHandleW(nullptr)),
      scale_(SystemScale()),
      private_folder_(MakePrivateFolder, RemovePrivateFolder) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterClasses();
  message_window_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this);
  ACCEL keys[] = {
      {FVIRTKEY, VK_TAB, kNextTabStop},
      {FVIRTKEY | FSHIFT, VK_TAB, kPreviousTabStop},
  };
  tab_keys_ = CreateAcceleratorTableW(keys, 2);
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  wait_cursor_ = LoadCursorW(nullptr, IDC_WAIT);
}

Win32Toolkit::~Win32Toolkit() {
  while (!windows_.empty()) CloseWindow(windows_.begin()->first);
  ReleasePictures();
  SetBusy(false);
  if (pump_fiber_ != nullptr) DeleteFiber(pump_fiber_);
  if (app_fiber_ != nullptr) ConvertFiberToThread();
  if (message_window_ != nullptr) DestroyWindow(message_window_);
  if (tab_keys_ != nullptr) DestroyAcceleratorTable(tab_keys_);
  private_folder_.Drop();
}

void Win32Toolkit::RegisterClasses() {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance_;
  window_class.hIcon = static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(KLOVERTA_ICON_ID), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(KLOVERTA_ICON_ID), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);

  WNDCLASSEXW host_class = {};
  host_class.cbSize = sizeof(host_class);
  host_class.lpfnWndProc = HostProc;
  host_class.hInstance = instance_;
  host_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  host_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  host_class.lpszClassName = kHostClass;
  RegisterClassExW(&host_class);

  WNDCLASSEXW message_class = {};
  message_class.cbSize = sizeof(message_class);
  message_class.lpfnWndProc = MessageProc;
  message_class.hInstance = instance_;
  message_class.lpszClassName = kMessageClass;
  RegisterClassExW(&message_class);
}

// --- windows -----------------------------------------------------------------

// The program's sizes and places are in the layout's units; the window
// system's, from here on, in pixels.
bool Win32Toolkit::OpenWindow(int window, std::string_view caption, Size logical_client, unsigned style) {
  CloseWindow(window);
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

// The outer size follows from the client size and the frame; a window larger
// than the screen is cut to it, which leaves it at the corner with a smaller
// client area.
void Win32Toolkit::PlaceCentred(HWND hwnd, Size client) {
  RECT outer = {0, 0, client.width, client.height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  const FrameExtents frame = {-outer.left, outer.right - client.width, -outer.top, outer.bottom - client.height};
  const Rect screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const Placement placement = CentredPlacement(screen, client, frame);
  SetWindowPos(hwnd, nullptr, placement.x, placement.y, placement.outer.width, placement.outer.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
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

// --- controls ----------------------------------------------------------------

HWND Win32Toolkit::CreateChild(int control, const wchar_t* window_class, DWORD style, DWORD ex_style, Rect rect,
                               std::string_view text) {
  const HWND parent = WindowHandle(last_opened_);
  if (parent == nullptr) return nullptr;
  DestroyControl(control);
  const Rect placed = scale_.ToDevice(rect);
  const HWND hwnd = CreateWindowExW(ex_style, window_class, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, placed.x,
                                    placed.y, placed.width, placed.height, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)), instance_, nullptr);
  if (hwnd == nullptr) return nullptr;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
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
  RECT mine = {};
  GetWindowRect(hwnd, &mine);
  for (const int other : windows_[last_opened_].controls) {
    const HWND host = controls_[other].hwnd;
    wchar_t window_class[32] = {};
    GetClassNameW(host, window_class, 32);
    RECT theirs = {};
    RECT common = {};
    if (std::wstring_view(window_class) == kHostClass && GetWindowRect(host, &theirs) &&
        IntersectRect(&common, &mine, &theirs)) {
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return;
    }
  }
}

bool Win32Toolkit::CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) {
  switch (kind) {
    case ControlKind::TextField:
    case ControlKind::MaskedTextField: {
      const DWORD masked = kind == ControlKind::MaskedTextField ? ES_PASSWORD : 0;
      return CreateChild(control, L"Edit", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT | masked, WS_EX_CLIENTEDGE, rect,
                         text) != nullptr;
    }
    case ControlKind::PushButton:
      return CreateChild(control, L"Button", WS_TABSTOP | BS_PUSHBUTTON, 0, rect, text) != nullptr;
    case ControlKind::Label: return CreateChild(control, L"Static", SS_LEFT, 0, rect, text) != nullptr;
    case ControlKind::Picture: return CreatePictureControl(control, rect, -1);
    case ControlKind::BrowserHost: return CreateChild(control, kHostClass, WS_CLIPCHILDREN, 0, rect, "") != nullptr;
  }
  return false;
}

// The control takes the picture's own size, as a static bitmap control does.
bool Win32Toolkit::CreatePictureControl(int control, Rect rect, int picture) {
  // On a larger scale the picture grows with the rest, as it would on a
  // system that enlarged the whole window.
  const DWORD fit = scale_.IsIdentity() ? 0 : SS_REALSIZECONTROL;
  const HWND hwnd = CreateChild(control, L"STATIC", SS_BITMAP | fit, 0, rect, "");
  if (hwnd == nullptr) return false;
  const auto found = pictures_.find(picture);
  if (found != pictures_.end()) {
    SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(found->second));
  }
  return true;
}

void Win32Toolkit::DestroyControl(int control) {
  const auto found = controls_.find(control);
  if (found == controls_.end()) return;
  const HWND hwnd = found->second.hwnd;
  const auto window = windows_.find(found->second.window);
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
  if (hwnd == nullptr) return {};
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void Win32Toolkit::MoveControl(int control, Rect logical) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  if (hwnd == nullptr) return;
  const Rect rect = scale_.ToDevice(logical);
  SetWindowPos(hwnd, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32Toolkit::ControlRect(int control) {
  const HWND hwnd = static_cast<HWND>(NativeHandle(control));
  RECT area = {};
  if (hwnd == nullptr || !GetWindowRect(hwnd, &area)) return {};
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&area), 2);
  return scale_.ToLogical(Rect{area.left, area.top, area.right - area.left, area.bottom - area.top});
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

void Win32Toolkit::SetTooltip(int control, std::string_view text) {
  const auto found = controls_.find(control);
  if (found == controls_.end() || text.empty()) return;
  AddTooltip(windows_[found->second.window].tooltip, found->second.hwnd, Wide(text));
}

void* Win32Toolkit::NativeHandle(int control) {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second.hwnd;
}

// --- pictures ----------------------------------------------------------------

bool Win32Toolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  const std::optional<Bitmap> decoded = DecodePng(png);
  if (!decoded) return false;
  const HBITMAP bitmap = CreateBitmap24(*decoded);
  if (bitmap == nullptr) return false;
  const auto found = pictures_.find(picture);
  if (found != pictures_.end()) DeleteObject(found->second);
  pictures_[picture] = bitmap;
  return true;
}

void Win32Toolkit::ReleasePictures() {
  for (const auto& [number, bitmap] : pictures_) DeleteObject(bitmap);
  pictures_.clear();
}

// --- painting, waiting, cursor -------------------------------------------------

void Win32Toolkit::Flush() {
  for (const auto& [number, entry] : windows_) {
    RedrawWindow(entry.hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  GdiFlush();
}

void Win32Toolkit::Pause(int milliseconds) { Sleep(static_cast<DWORD>(std::max(milliseconds, 0))); }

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

// --- events --------------------------------------------------------------------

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

// Enter in a text field of ours does nothing, not even a beep.
bool Win32Toolkit::Swallow(const MSG& msg) const {
  if (msg.message != WM_CHAR || (msg.wParam != L'\r' && msg.wParam != L'\n')) return false;
  const int control = GetDlgCtrlID(msg.hwnd);
  const auto found = controls_.find(control);
  return found != controls_.end() && found->second.hwnd == msg.hwnd && IsEdit(msg.hwnd);
}

// The system's context menus are modal: the release is dispatched only once
// the menu has closed, so there is nothing to hold back.
int Win32Toolkit::HoldRightClick() { return 0; }
void Win32Toolkit::LetRightClickGo(int) {}

void Win32Toolkit::PostEvent(Event event) {
  posted_.push_back(event);
  if (message_window_ == nullptr || !PostMessageW(message_window_, kPostedEventMessage, 0, 0)) {
    Queue(posted_.front());
    posted_.pop_front();
  }
}

LRESULT CALLBACK Win32Toolkit::MessageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == kPostedEventMessage && self != nullptr && !self->posted_.empty()) {
    self->Queue(self->posted_.front());
    self->posted_.pop_front();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Toolkit::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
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
      if (window >= 0 && !opening_ && (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)) {
        Queue({SizeEvent, window, 0});
      }
      return 0;
    case WM_COMMAND: {
      const WORD id = LOWORD(wparam);
      const WORD code = HIWORD(wparam);
      if (lparam == 0 && code == 1 && (id == kNextTabStop || id == kPreviousTabStop)) {
        if (window >= 0) MoveFocus(window, id == kNextTabStop ? TabDirection::kForwards : TabDirection::kBackwards);
        return 0;
      }
      const bool reported = code == BN_CLICKED || code == EN_CHANGE || code == EN_SETFOCUS || code == EN_KILLFOCUS;
      if (lparam != 0 && reported && controls_.count(id) != 0) Queue({ControlEvent, window, id});
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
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
    tab.push_back({IsTabStop(hwnd), focus != nullptr && (hwnd == focus || IsChild(hwnd, focus))});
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

// The browser control fills its host whenever the host changes size.
LRESULT CALLBACK Win32Toolkit::HostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE) {
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- files ---------------------------------------------------------------------

std::filesystem::path Win32Toolkit::PrivateFolder() { return private_folder_.Get(); }

OpenedToolkit OpenToolkit() { return {std::make_unique<Win32Toolkit>(), {}}; }

// A GUI program has no console to write to; whoever started it sees its window.
void TellAtStart(std::string_view) {}

}  // namespace kloverta
