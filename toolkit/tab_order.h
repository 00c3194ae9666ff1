// Where Tab and Shift+Tab take the focus: to the next (or previous) tab stop
// of the window in creation order, wrapping around. The backends ask here
// and only make the move.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace kloverta {

enum class TabDirection { kForwards, kBackwards };

// One control of a window, as Tab sees it.
struct TabControl {
  bool stop = false;     // an enabled, visible tab stop
  bool focused = false;  // the focus is on it or inside it, as the page is inside its host
};

// The position in `controls` (creation order) of the stop the focus moves
// to: the first one after the focused control in `direction`, that control
// itself when it is the only stop, or, when no control has the focus, the
// first stop (forwards) or the last (backwards). A control that has the focus
// need not be a stop itself: from the page, Tab goes on to the stop created
// after its host. When several claim the focus the last of them counts.
// Nothing when the window has no stop.
std::optional<std::size_t> NextTabStop(std::span<const TabControl> controls, TabDirection direction);

}  // namespace kloverta
