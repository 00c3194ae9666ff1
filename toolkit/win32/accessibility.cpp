#include "toolkit/win32/accessibility.h"

#include <commctrl.h>
#include <initguid.h>
#include <objbase.h>
#include <oleacc.h>

#include <string>

namespace kloverta {

namespace {

// COM for the length of one call: the annotation service keeps a string
// property on the window itself, so nothing of ours needs to stay alive
// after it. On a thread where COM is up already this only counts up and
// down again.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // A thread in the multithreaded apartment can use the service as well.
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace

bool SetAccessibleName(HWND hwnd, std::wstring_view name) {
  if (hwnd == nullptr || !IsWindow(hwnd)) return false;
  const ComScope com;
  if (!com.Usable()) return false;
  IAccPropServices* service = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                              reinterpret_cast<void**>(&service))) ||
      service == nullptr) {
    return false;
  }
  const std::wstring text(name);
  const HRESULT set =
      service->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, text.c_str());
  service->Release();
  return SUCCEEDED(set);
}

bool AddTooltip(HWND& tooltip, HWND control, std::wstring_view text) {
  const HWND owner = control == nullptr ? nullptr : GetAncestor(control, GA_ROOT);
  if (owner == nullptr) return false;
  if (tooltip == nullptr || !IsWindow(tooltip)) {
    tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)), nullptr);
    if (tooltip == nullptr) return false;
  }
  std::wstring words(text);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = words.data();
  return SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

}  // namespace kloverta
