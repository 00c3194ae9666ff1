/*
 * Stands between the browser control and the toolkit as a reference-counted COM object. Invoke
 * filters notifications by member id and posts an event carrying just the window and control
 * numbers, so a title change and a progress change look alike to the receiver. Detach cuts the
 * path to the toolkit, while the object itself lives on until its last Release.
 */
#include "browser/win32/event_sink.h"

#include <exdisp.h>
#include <exdispid.h>

namespace kloverta::win32_detail {

bool IsReportedEvent(DISPID member) {
  switch (member) {
    case DISPID_STATUSTEXTCHANGE:
    case DISPID_TITLECHANGE:
    case DISPID_DOWNLOADBEGIN:
    case DISPID_PROGRESSCHANGE:
    case DISPID_DOWNLOADCOMPLETE: return true;
    default: return false;
  }
}

EventSink::EventSink(Toolkit& toolkit, int window, int control)
    : toolkit_(&toolkit), window_(window), control_(control) {}

void EventSink::Detach() { toolkit_ = nullptr; }

HRESULT STDMETHODCALLTYPE EventSink::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // DWebBrowserEvents2 is a dispinterface, called through IDispatch::Invoke, so one pointer
  // answers all three ids.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE EventSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE EventSink::Release() {
  // The count starts at 1, the creator's own reference. The result is kept in a local because the
  // member is gone after the delete.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE EventSink::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// Every notification is accepted as it is: the out parameters that could
// cancel a navigation or a new window are left alone, so nothing is vetoed.
HRESULT STDMETHODCALLTYPE EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                            UINT*) {
  // Ignored members and calls after Detach still get S_OK, so the caller sees no error.
  if (toolkit_ != nullptr && IsReportedEvent(member)) toolkit_->PostEvent({ControlEvent, window_, control_});
  return S_OK;
}

}  // namespace kloverta::win32_detail
