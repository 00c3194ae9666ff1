// Large buffers are written once, front to back, right after they are
// allocated; on Linux, asking for huge pages for them makes that several
// times faster, since each fresh 4 KiB page otherwise costs a fault.
// Internal to the finder.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kloverta {

inline void PreferHugePages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size < (std::size_t{4} << 20)) return;
  // Whole pages, so that a block of its own mapping stays one mapping and
  // can still be grown in place.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  if (size > UINTPTR_MAX - start || start + size > UINTPTR_MAX - (page - 1)) return;  // rounding up would wrap
  const std::uintptr_t first = start & ~(page - 1);
  const std::uintptr_t last = (start + size + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // only advice: the result does not matter
#endif
}

}  // namespace kloverta
