#include "browser/win32/fetch_callback.h"

#include <string>
#include <string_view>

#include "codepage/cp1251.h"
#include "finder/web_address.h"

namespace kloverta::win32_detail {
namespace {

// WinINet follows a redirect to a web address itself and reports only the
// answer at its end; a redirect answer that arrives here is one it would not
// follow (to another scheme, say), and its body is not the page. A 304 is
// the cache's own revalidation, answered from the cache.
bool IsFailedStatus(long status) {
  const bool unfollowed_redirect = status >= 300 && status < 400 && status != 304;
  return status >= kFirstFailedStatus || unfollowed_redirect;
}

}  // namespace

bool IsWebAddressW(LPCWSTR address) {
  if (address == nullptr) return false;
  // Characters outside the code page cannot be part of a scheme, so their
  // stand-ins change nothing in the verdict.
  return IsWebAddress(Utf16ToCp1251(std::u16string_view(reinterpret_cast<const char16_t*>(address))));
}

HRESULT FetchCallback::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
    *object = static_cast<IBindStatusCallback*>(this);
  } else if (iid == IID_IHttpNegotiate) {
    *object = static_cast<IHttpNegotiate*>(this);
  } else if (iid == IID_IServiceProvider) {
    *object = static_cast<IServiceProvider*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG FetchCallback::AddRef() { return ++references_; }

ULONG FetchCallback::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT FetchCallback::OnStartBinding(DWORD, IBinding*) { return Verdict(); }
HRESULT FetchCallback::GetPriority(LONG*) { return E_NOTIMPL; }
HRESULT FetchCallback::OnLowResource(DWORD) { return S_OK; }

HRESULT FetchCallback::OnProgress(ULONG progress, ULONG progress_max, ULONG status_code, LPCWSTR status_text) {
  switch (status_code) {
    case BINDSTATUS_REDIRECTING:
      if (!IsWebAddressW(status_text)) Refuse();
      break;
    case BINDSTATUS_BEGINDOWNLOADDATA:
    case BINDSTATUS_DOWNLOADINGDATA:
    case BINDSTATUS_ENDDOWNLOADDATA:
      state_->connected = true;
      state_->bytes = progress;
      // The announced size counts as soon as it is known; a reply of no
      // announced size is measured as it arrives.
      if (progress > state_->limits.max_bytes || progress_max > state_->limits.max_bytes) Refuse();
      break;
    case BINDSTATUS_SENDINGREQUEST:
    case BINDSTATUS_MIMETYPEAVAILABLE: state_->connected = true; break;
    default: break;
  }
  return Verdict();
}

HRESULT FetchCallback::OnStopBinding(HRESULT, LPCWSTR) { return S_OK; }

// The flags URL Moniker chooses for a download into a file stay as they are.
HRESULT FetchCallback::GetBindInfo(DWORD*, BINDINFO*) { return E_NOTIMPL; }
HRESULT FetchCallback::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) { return Verdict(); }
HRESULT FetchCallback::OnObjectAvailable(REFIID, IUnknown*) { return S_OK; }

// Each request names its address here, a redirect's included where URL
// Moniker makes a new request for it.
HRESULT FetchCallback::BeginningTransaction(LPCWSTR address, LPCWSTR, DWORD, LPWSTR* additional_headers) {
  if (additional_headers != nullptr) *additional_headers = nullptr;
  if (!IsWebAddressW(address)) Refuse();
  return Verdict();
}

HRESULT FetchCallback::OnResponse(DWORD status, LPCWSTR, LPCWSTR, LPWSTR* additional_headers) {
  if (additional_headers != nullptr) *additional_headers = nullptr;
  state_->connected = true;
  state_->status = static_cast<long>(status);
  if (IsFailedStatus(static_cast<long>(status))) Refuse();
  return Verdict();
}

HRESULT FetchCallback::QueryService(REFGUID service, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (service == IID_IHttpNegotiate) return QueryInterface(iid, object);
  return E_NOINTERFACE;
}

}  // namespace kloverta::win32_detail
