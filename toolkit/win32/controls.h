// The child window for each kind of control the program knows: its window
// class and styles, and the host the browser view lives in. Apart from the
// toolkit's bookkeeping (which control is which, and in which window) so
// that what a kind is made of is read in one place.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "toolkit/toolkit.h"

namespace kloverta {

struct ChildClass {
  const wchar_t* name;
  DWORD style;  // besides WS_CHILD | WS_VISIBLE
  DWORD ex_style;
  bool captioned;  // shows the text it is made with
};

// Nothing for a picture, whose style depends on the scale (pictures.h).
std::optional<ChildClass> ChildClassOf(ControlKind kind);

// The window procedure of the browser view's host, whose class is
// kHostClass: the view fills it whenever it changes size.
LRESULT CALLBACK BrowserHostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
bool IsBrowserHost(HWND hwnd);

// The two windows' rectangles overlap.
bool Overlap(HWND one, HWND other);

std::wstring WindowText(HWND hwnd);
// In pixels, in its parent's client area; empty when it cannot be read.
Rect RectInParent(HWND hwnd);

}  // namespace kloverta
