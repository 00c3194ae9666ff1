// The page's menu in Russian. The engine's Russian catalogue lacks many of
// its menu's words («Back», «Forward», «Stop», «Copy», «Paste», …), so each
// of the engine's own items is given its Russian words here, keeping what it
// does and whether it can be chosen.
#pragma once

#include <webkit2/webkit2.h>

namespace kloverta::webkit_detail {

// The Russian words of one of the engine's items; nullptr for an item whose
// words are not fixed (a spelling guess, a page's own) or that holds a menu.
const char* RussianMenuLabel(WebKitContextMenuAction action);

// From now on the menus of `view` are in Russian.
void SpeakRussianInPageMenus(WebKitWebView* view);

}  // namespace kloverta::webkit_detail
