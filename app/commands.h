// What each control does when it reports, as data.
#pragma once

#include <optional>

namespace kloverta {

enum class Command { Search, GoBack, Stop, Refresh, GoForward, Scan };

struct CommandRow {
  int control;
  Command command;
  int quality;  // for Scan
};

// The command of a control, if it has one.
std::optional<CommandRow> CommandOf(int control);

}  // namespace kloverta
