#include "browser/win32/atl_host.h"

namespace kloverta::win32_detail {
namespace {

// ATL.DLL's exports, as its own headers declare them.
using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

struct AtlEntryPoints {
  AtlAxGetControlFn get_control = nullptr;
  bool ready = false;
};

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  // Through the generic function pointer type, which the compiler accepts as
  // a stand-in for any other.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

AtlEntryPoints Load() {
  AtlEntryPoints atl;
  // Kept loaded for the rest of the process: the window procedure of the
  // class it registers lives in it.
  const HMODULE module = LoadLibraryW(L"atl.dll");
  if (module == nullptr) return atl;
  const auto init = Export<AtlAxWinInitFn>(module, "AtlAxWinInit");
  atl.get_control = Export<AtlAxGetControlFn>(module, "AtlAxGetControl");
  atl.ready = init != nullptr && atl.get_control != nullptr && init() != FALSE;
  return atl;
}

const AtlEntryPoints& Atl() {
  static const AtlEntryPoints atl = Load();
  return atl;
}

}  // namespace

bool InitAtlHosting() { return Atl().ready; }

IUnknown* HostedControl(HWND container) {
  if (!Atl().ready || container == nullptr) return nullptr;
  IUnknown* control = nullptr;
  if (FAILED(Atl().get_control(container, &control))) return nullptr;
  return control;
}

}  // namespace kloverta::win32_detail
