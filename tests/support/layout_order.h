// The program's table (app/layout.cpp) as the desktop tests read it: the
// controls in creation order and the tab cycle that order makes.
#pragma once

#include <algorithm>
#include <vector>

#include "app/layout.h"

namespace kloverta {

namespace contract {

// Written out again, not taken from the toolkit: the tests judge the toolkit by it.
inline bool IsTabStop(ControlKind kind) {
  return kind == ControlKind::TextField || kind == ControlKind::MaskedTextField || kind == ControlKind::PushButton;
}

// The window's rows as the program creates them: the splash aside, since it is
// shown on its own first and then moved out of sight.
inline std::vector<ControlRow> RowsOf(const WindowRow& window) {
  std::vector<ControlRow> rows;
  for (const ControlRow& row : window.controls) {
    if (!row.splash) rows.push_back(row);
  }
  return rows;
}

inline std::vector<int> TabStopsOf(const WindowRow& window) {
  std::vector<int> stops;
  for (const ControlRow& row : window.controls) {
    if (contract::IsTabStop(row.kind)) stops.push_back(row.number);
  }
  return stops;
}

// Where Tab (or Shift+Tab) takes the focus from `from`, in the table's order:
// from a stop to its neighbour, from the page to the stop made after (before)
// its host, from nothing (-1) to the first (last) stop.
inline int NextStop(const WindowRow& window, int from, bool shift) {
  const std::vector<ControlRow> rows = RowsOf(window);
  const auto at = std::ranges::find(rows, from, &ControlRow::number);
  const int count = static_cast<int>(rows.size());
  int index = at == rows.end() ? (shift ? 0 : count - 1) : static_cast<int>(at - rows.begin());
  for (int step = 1; step <= count; ++step) {
    const ControlRow& row = rows[((index + (shift ? -step : step)) % count + count) % count];
    if (contract::IsTabStop(row.kind)) return row.number;
  }
  return -1;
}

inline const ControlRow* FirstOfKind(const WindowRow& window, ControlKind kind) {
  const auto row = std::ranges::find(window.controls, kind, &ControlRow::kind);
  return row != window.controls.end() ? &*row : nullptr;
}

inline bool HasText(ControlKind kind) { return kind != ControlKind::Picture && kind != ControlKind::BrowserHost; }

}  // namespace contract

}  // namespace kloverta
