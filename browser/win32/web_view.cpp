// The browser view on Windows: the system web-browser control
// ("Shell.Explorer.1") in an "AtlAxWin" window that fills the BrowserHost
// control, driven through IWebBrowser2. Its pages are fetched through
// WinINet's own handles (page_download.h), whose cookies and proxy are the
// control's.
#include "browser/win32/web_view.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser/browser_view.h"
#include "browser/win32/atl_host.h"
#include "browser/win32/event_sink.h"
#include "browser/win32/page_download.h"
#include "codepage/cp1251.h"

namespace kloverta {
namespace {

using win32_detail::EventSink;

// OLE for the thread, for as long as the engine that holds it.
class OleSession {
 public:
  OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleSession() {
    if (ok_) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

  bool ok() const { return ok_; }

 private:
  const bool ok_;
};

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class Win32BrowserView final : public BrowserView {
 public:
  // OLE must be up for as long as the view lives.
  Win32BrowserView(Toolkit& toolkit, int window, int control);
  ~Win32BrowserView() override;
  Win32BrowserView(const Win32BrowserView&) = delete;
  Win32BrowserView& operator=(const Win32BrowserView&) = delete;

  // False when a step of the set-up failed; the view is then of no use.
  bool ok() const { return browser_ != nullptr; }

  std::string CurrentAddress() override;
  void GoBack() override;
  void GoForward() override;
  void Stop() override;
  void Refresh() override;
  bool IsBusy() override;
  void DownloadPage(std::string_view address, const std::filesystem::path& file) override;

 private:
  void NavigateImpl(std::string_view address) override;
  // The container is a child window, which does not follow its host.
  void ResizeImpl(int width, int height) override;

  // Each step needs the one before; the first failure leaves the view
  // without a browser.
  bool CreateContainer();
  bool FindBrowser();
  void Subscribe();
  void Unsubscribe();

  const int window_;
  HWND container_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  EventSink* sink_ = nullptr;
  IConnectionPoint* connection_ = nullptr;
  DWORD cookie_ = 0;
};

Win32BrowserView::Win32BrowserView(Toolkit& toolkit, int window, int control)
    : BrowserView(toolkit, control), window_(window) {
  if (!win32_detail::InitAtlHosting() || !CreateContainer()) return;
  if (FindBrowser()) {
    Subscribe();
    return;
  }
  // Whatever the container holds, it is not a browser this view can drive.
  DestroyWindow(container_);
  container_ = nullptr;
}

Win32BrowserView::~Win32BrowserView() {
  Unsubscribe();
  if (browser_ != nullptr) browser_->Release();
  if (container_ != nullptr) DestroyWindow(container_);
}

bool Win32BrowserView::CreateContainer() {
  const HWND host = static_cast<HWND>(toolkit().NativeHandle(control()));
  if (host == nullptr) return false;
  RECT area{};
  GetClientRect(host, &area);
  // The window text names the control that the container creates.
  container_ = CreateWindowExW(0, L"AtlAxWin", L"Shell.Explorer.1", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               area.right - area.left, area.bottom - area.top, host, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  return container_ != nullptr;
}

bool Win32BrowserView::FindBrowser() {
  IUnknown* control = win32_detail::HostedControl(container_);
  if (control == nullptr) return false;
  void* browser = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IWebBrowser2, &browser))) browser_ = static_cast<IWebBrowser2*>(browser);
  control->Release();
  return browser_ != nullptr;
}

// Without the subscription the view still browses; it only stays silent.
void Win32BrowserView::Subscribe() {
  IConnectionPointContainer* points = nullptr;
  if (FAILED(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) return;
  if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &connection_))) {
    sink_ = new EventSink(toolkit(), window_, control());
    if (FAILED(connection_->Advise(sink_, &cookie_))) Unsubscribe();
  }
  points->Release();
}

void Win32BrowserView::Unsubscribe() {
  if (sink_ != nullptr) sink_->Detach();
  if (connection_ != nullptr) {
    if (cookie_ != 0) connection_->Unadvise(cookie_);
    connection_->Release();
  }
  if (sink_ != nullptr) sink_->Release();
  connection_ = nullptr;
  sink_ = nullptr;
  cookie_ = 0;
}

void Win32BrowserView::NavigateImpl(std::string_view address) {
  // The program's texts are Windows-1251 whatever the system's code page.
  const std::u16string wide = Cp1251ToUtf16(address);
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_BSTR;
  target.bstrVal = SysAllocStringLen(Wide(wide), static_cast<UINT>(wide.size()));
  if (target.bstrVal == nullptr) return;
  VARIANT none;
  VariantInit(&none);
  browser_->Navigate2(&target, &none, &none, &none, &none);
  VariantClear(&target);
}

std::string Win32BrowserView::CurrentAddress() {
  BSTR location = nullptr;
  if (FAILED(browser_->get_LocationURL(&location)) || location == nullptr) return {};
  std::string address =
      Utf16ToCp1251(std::u16string_view(reinterpret_cast<const char16_t*>(location), SysStringLen(location)));
  SysFreeString(location);
  return address;
}

void Win32BrowserView::GoBack() { browser_->GoBack(); }

void Win32BrowserView::GoForward() { browser_->GoForward(); }

void Win32BrowserView::Stop() { browser_->Stop(); }

void Win32BrowserView::Refresh() { browser_->Refresh(); }

bool Win32BrowserView::IsBusy() {
  READYSTATE state = READYSTATE_UNINITIALIZED;
  if (FAILED(browser_->get_ReadyState(&state))) return false;
  return state == READYSTATE_LOADING || state == READYSTATE_INTERACTIVE;
}

void Win32BrowserView::ResizeImpl(int width, int height) { MoveWindow(container_, 0, 0, width, height, TRUE); }

void Win32BrowserView::DownloadPage(std::string_view address, const std::filesystem::path& file) {
  win32_detail::DownloadPage(address, file);
}

// Where the control cannot be hosted the page is still fetched: WinINet's
// cookies and proxy belong to the process, whether a control shows them or
// not.
class ViewlessBrowserView final : public NullBrowserView {
 public:
  void DownloadPage(std::string_view address, const std::filesystem::path& file) override {
    win32_detail::DownloadPage(address, file);
  }
};

class Win32BrowserEngine final : public BrowserEngine {
 public:
  explicit Win32BrowserEngine(Toolkit& toolkit) : toolkit_(toolkit) {}

  // The system's control starts within the window that hosts it; there is
  // nothing to start ahead of that.
  void Prepare() override {}

  std::unique_ptr<BrowserView> CreateView(int window, int control, std::string_view address) override {
    // Started with the first view, so that a program without one never
    // starts it.
    if (!ole_) ole_.emplace();
    if (!ole_->ok()) return std::make_unique<ViewlessBrowserView>();
    auto view = std::make_unique<Win32BrowserView>(toolkit_, window, control);
    if (!view->ok()) return std::make_unique<ViewlessBrowserView>();
    view->Navigate(address);
    return view;
  }

 private:
  Toolkit& toolkit_;
  // Its views go before it does (see BrowserEngine::CreateView).
  std::optional<OleSession> ole_;
};

}  // namespace

namespace win32_detail {

std::unique_ptr<BrowserEngine> OpenWin32Engine(Toolkit& toolkit) {
  return std::make_unique<Win32BrowserEngine>(toolkit);
}

}  // namespace win32_detail

// The program links this engine itself: the control is the system's, with
// nothing of its own to load, so there is no module to put off as there is
// for WebKit's (browser/webkit/engine_loader.h).
std::unique_ptr<BrowserEngine> OpenBrowserEngine(Toolkit& toolkit) { return win32_detail::OpenWin32Engine(toolkit); }

}  // namespace kloverta
