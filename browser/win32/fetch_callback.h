// What URL Moniker reports during a page fetch, and the callback object that
// receives it.
//
// The callback runs on the fetching thread; the thread that waits for the
// fetch reads the same state to decide when to stop waiting. Whatever the
// server sends, the callback answers E_ABORT once the fetch has to end.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <urlmon.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "browser/fetch_limits.h"

namespace kloverta::win32_detail {

struct FetchState {
  explicit FetchState(const FetchLimits& fetch_limits) : limits(fetch_limits) {}

  const FetchLimits limits;
  // The waiting thread stopped waiting: the fetch is of no more use.
  std::atomic<bool> abandoned{false};
  // Something the server sent makes the page unusable: an error status, a
  // redirect off the web, more than the cap.
  std::atomic<bool> refused{false};
  // The request has gone out on an open connection.
  std::atomic<bool> connected{false};
  std::atomic<std::int64_t> bytes{0};
  std::atomic<long> status{0};

  bool ShouldStop() const { return abandoned || refused; }
};

// The object passed to URLDownloadToFileW. URL Moniker also asks it, by
// QueryInterface or through IServiceProvider, for IHttpNegotiate, which
// brings the HTTP status.
class FetchCallback final : public IBindStatusCallback, public IHttpNegotiate, public IServiceProvider {
 public:
  explicit FetchCallback(std::shared_ptr<FetchState> state) : state_(std::move(state)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IBindStatusCallback
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progress_max, ULONG status_code,
                                       LPCWSTR status_text) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID iid, IUnknown* object) override;

  // IHttpNegotiate
  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR address, LPCWSTR headers, DWORD reserved,
                                                 LPWSTR* additional_headers) override;
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD status, LPCWSTR response_headers, LPCWSTR request_headers,
                                       LPWSTR* additional_headers) override;

  // IServiceProvider
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** object) override;

 private:
  ~FetchCallback() = default;
  HRESULT Verdict() const { return state_->ShouldStop() ? E_ABORT : S_OK; }
  void Refuse() { state_->refused = true; }

  std::atomic<ULONG> references_{1};
  std::shared_ptr<FetchState> state_;
};

// Whether a wide address may be fetched: http or https, as for the first address.
bool IsWebAddressW(LPCWSTR address);

}  // namespace kloverta::win32_detail
