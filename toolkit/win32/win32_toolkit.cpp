#include "toolkit/win32/win32_toolkit.h"

#include <commctrl.h>

#include "toolkit/scale.h"
#include "toolkit/win32/controls.h"
#include "toolkit/win32/keyboard.h"
#include "toolkit/win32/owner_only_folder.h"
#include "toolkit/win32/window_classes.h"

namespace kloverta {

namespace {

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

// The main window needs no telling: at the end of the session every window
// is asked to close.
Win32Toolkit::Win32Toolkit(const ToolkitSetup& setup)
    : instance_(GetModuleHandleW(nullptr)),
      scale_(SystemScale()),
      private_folder_(MakeOwnerOnlyFolder, RemoveOwnerOnlyFolder) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterClasses(setup.icon_resource);
  message_window_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this);
  tab_keys_ = CreateTabKeys();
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

// The icon is the program's own resource `icon`, at each size the system
// shows it; without one, the system's.
void Win32Toolkit::RegisterClasses(int icon) {
  const auto load_icon = [&](int width, int height) {
    if (icon == 0) return static_cast<HICON>(nullptr);
    return static_cast<HICON>(
        LoadImageW(instance_, MAKEINTRESOURCEW(icon), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  };
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance_;
  window_class.hIcon = load_icon(32, 32);
  if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hIconSm = load_icon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);

  WNDCLASSEXW host_class = {};
  host_class.cbSize = sizeof(host_class);
  host_class.lpfnWndProc = BrowserHostProc;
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

// --- the private folder -------------------------------------------------------

std::filesystem::path Win32Toolkit::PrivateFolder() { return private_folder_.Get(); }

// --- opening -------------------------------------------------------------------

OpenedToolkit OpenToolkit(const ToolkitSetup& setup) { return {std::make_unique<Win32Toolkit>(setup), {}}; }

// A GUI program has no console to write to; whoever started it sees its window.
void TellAtStart(std::string_view) {}

}  // namespace kloverta
