#include "toolkit/tab_order.h"

namespace kloverta {
namespace {

// The control `step` places on from `from` (1 <= step <= count); with no
// `from`, counted from before the first control or after the last.
std::size_t Stepped(std::optional<std::size_t> from, std::size_t step, std::size_t count, bool forwards) {
  if (!from) return forwards ? step - 1 : count - step;
  return forwards ? (*from + step) % count : (*from + count - step) % count;
}

}  // namespace

std::optional<std::size_t> NextTabStop(std::span<const TabControl> controls, TabDirection direction) {
  const std::size_t count = controls.size();
  std::optional<std::size_t> from;
  for (std::size_t i = 0; i < count; ++i) {
    if (controls[i].focused) from = i;
  }
  for (std::size_t step = 1; step <= count; ++step) {
    const std::size_t i = Stepped(from, step, count, direction == TabDirection::kForwards);
    if (controls[i].stop) return i;
  }
  return std::nullopt;
}

}  // namespace kloverta
