#include "browser/webkit/history_buttons.h"

namespace kloverta::webkit_detail {

namespace {

// X11 numbers the side buttons of a mouse 8 (back) and 9 (forward).
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;
constexpr const char* kMovesKey = "kloverta-history-moves";

void EngineMove(HistoryMove move, void* view) {
  if (move == HistoryMove::kBack) webkit_web_view_go_back(WEBKIT_WEB_VIEW(view));
  if (move == HistoryMove::kForward) webkit_web_view_go_forward(WEBKIT_WEB_VIEW(view));
}

void Move(GtkWidget* view, HistoryMove move) {
  const auto* moves = static_cast<const HistoryMoves*>(g_object_get_data(G_OBJECT(view), kMovesKey));
  if (moves != nullptr && moves->move != nullptr) moves->move(move, moves->data);
}

// The press moves; its release and a double press go nowhere else either.
gboolean OnButton(GtkWidget* view, GdkEventButton* event, gpointer) {
  const HistoryMove move = HistoryMoveOfButton(event->button);
  if (move == HistoryMove::kNone) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) Move(view, move);
  return TRUE;
}

gboolean OnKey(GtkWidget* view, GdkEventKey* event, gpointer) {
  const HistoryMove move = HistoryMoveOfKey(event->keyval, static_cast<GdkModifierType>(event->state));
  if (move == HistoryMove::kNone) return FALSE;
  if (event->type == GDK_KEY_PRESS) Move(view, move);
  return TRUE;
}

}  // namespace

HistoryMove HistoryMoveOfButton(guint button) {
  switch (button) {
    case kBackButton: return HistoryMove::kBack;
    case kForwardButton: return HistoryMove::kForward;
    default: return HistoryMove::kNone;
  }
}

HistoryMove HistoryMoveOfKey(guint keyval, GdkModifierType state) {
  // Alt alone: Ctrl+Alt+Left and the like are the desktop's.
  const guint held = state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (held != GDK_MOD1_MASK) return HistoryMove::kNone;
  switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return HistoryMove::kBack;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return HistoryMove::kForward;
    default: return HistoryMove::kNone;
  }
}

void FollowHistoryButtons(WebKitWebView* view, HistoryMoves moves) {
  if (moves.move == nullptr) moves = {EngineMove, view};
  g_object_set_data_full(G_OBJECT(view), kMovesKey, new HistoryMoves(moves),
                         [](gpointer data) { delete static_cast<HistoryMoves*>(data); });
  // Once only, however often the moves change.
  if (g_signal_handler_find(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnButton), nullptr) !=
      0) {
    return;
  }
  g_signal_connect(view, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(OnKey), nullptr);
}

}  // namespace kloverta::webkit_detail
