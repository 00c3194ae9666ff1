// Receives the browser control's DWebBrowserEvents2 and turns the ones the
// program cares about into ControlEvents of the browser control's window and
// number.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "toolkit/toolkit.h"

namespace kloverta::win32_detail {

class EventSink final : public IDispatch {
 public:
  EventSink(Toolkit& toolkit, int window, int control);

  // After this no event reaches the toolkit, even if the control still holds
  // a reference and calls in.
  void Detach();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override;

 private:
  ~EventSink() = default;

  Toolkit* toolkit_;
  const int window_;
  const int control_;
  LONG references_ = 1;
};

// True for the notifications that become ControlEvents: status text, title,
// download begin, progress and download end.
bool IsReportedEvent(DISPID member);

}  // namespace kloverta::win32_detail
