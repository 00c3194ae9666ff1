// The mouse's back and forward buttons (8 and 9) and Alt+Left / Alt+Right
// over a view move it back and forward in its history, as in any browser.
// The view takes them before its page does: a page can neither see them nor
// keep them from working.
#pragma once

#include <webkit2/webkit2.h>

namespace kloverta::webkit_detail {

enum class HistoryMove { kNone, kBack, kForward };

// Which move a mouse button or a key press stands for; the edge where GTK's
// events become the view's moves.
HistoryMove HistoryMoveOfButton(guint button);
HistoryMove HistoryMoveOfKey(guint keyval, GdkModifierType state);

// How a view moves: the program's own view keeps track of where it goes.
struct HistoryMoves {
  void (*move)(HistoryMove move, void* data) = nullptr;
  void* data = nullptr;
};

// From now on the buttons and keys over `view` move it: with `moves`, or
// the engine's own back and forward when it has none.
void FollowHistoryButtons(WebKitWebView* view, HistoryMoves moves = {});

}  // namespace kloverta::webkit_detail
