/*
 * Finds what the shell must do when a control reports, by a linear search of one fixed table. The
 * shell's RunCommand acts on the row and ignores an empty result, which text fields and the
 * browser view give.
 */
#include "app/commands.h"

#include <array>

#include "app/layout.h"
#include "finder/page_scan.h"

namespace kloverta {
namespace {

// Quality is read only for Scan, so the 0 in the other rows is a filler.
constexpr std::array kCommands = {
    CommandRow{control::SearchButton, Command::Search, 0},
    CommandRow{control::BackButton, Command::GoBack, 0},
    CommandRow{control::StopButton, Command::Stop, 0},
    CommandRow{control::RefreshButton, Command::Refresh, 0},
    CommandRow{control::ForwardButton, Command::GoForward, 0},
    CommandRow{control::Quality240360Button, Command::Scan, kQualityAuto},
    CommandRow{control::Quality720Button, Command::Scan, kQuality720},
    CommandRow{control::Quality480Button, Command::Scan, kQuality480},
};

}  // namespace

std::optional<CommandRow> CommandOf(int control) {
  for (const CommandRow& row : kCommands) {
    if (row.control == control) return row;
  }
  return std::nullopt;
}

}  // namespace kloverta
