// The program's table (app/layout.cpp) as the desktop tests read it: the
// controls in creation order, and the tab cycle each window must have.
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

// The tab stops of each window in the order Tab visits them, written out
// rather than worked out from the table: the tests judge the table's order
// and the toolkit by it. The page sits between two stops of the cycle: Tab
// from it goes on to `after_page`, Shift+Tab back to the stop before that.
struct TabCycle {
  std::vector<int> stops;
  int after_page = -1;  // -1: the window shows no page
};

// In numbers, so that a control renumbered in the table fails too.
inline TabCycle TabCycleOf(const WindowRow& window) {
  // The search field, «Поиск», «240/360», «720», «480», then, past the page,
  // «<<<», «Стоп», «Обновить», «>>>».
  if (window.number == window::MainWindow) return {{7, 8, 9, 18, 17, 3, 4, 5, 6}, 3};
  // Login, password, the video's address.
  return {{11, 12, 13}};
}

inline std::vector<int> TabStopsOf(const WindowRow& window) { return TabCycleOf(window).stops; }

// Where Tab (or Shift+Tab) takes the focus from `from`, round the cycle: from
// a stop to its neighbour, from the page (its host's number) to the stop after
// (before) it, from nothing (-1) to the first (last) stop.
inline int NextStop(const WindowRow& window, int from, bool shift) {
  const TabCycle cycle = TabCycleOf(window);
  const std::vector<int>& stops = cycle.stops;
  const int count = static_cast<int>(stops.size());
  const auto index_of = [&](int stop) { return static_cast<int>(std::ranges::find(stops, stop) - stops.begin()); };
  int index = from == -1 ? (shift ? 0 : count - 1) : index_of(from);
  if (from != -1 && index == count) index = index_of(cycle.after_page) - (shift ? 0 : 1);
  return stops[((index + (shift ? -1 : 1)) % count + count) % count];
}

inline const ControlRow* FirstOfKind(const WindowRow& window, ControlKind kind) {
  const auto row = std::ranges::find(window.controls, kind, &ControlRow::kind);
  return row != window.controls.end() ? &*row : nullptr;
}

inline bool HasText(ControlKind kind) { return kind != ControlKind::Picture && kind != ControlKind::BrowserHost; }

}  // namespace contract

}  // namespace kloverta
