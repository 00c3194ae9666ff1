// The engine stops a page process that takes too much memory only when the
// page lets its process look (memory-pressure settings, engine.cpp); a page
// whose script allocates without ever returning to the engine would take all
// the memory there is. The guard looks from outside: every second it reads
// what each page process of the program holds in memory and kills one that
// holds more than its limit; its views then say that the page ran out of
// memory (process_loss.h). Each engine has one (engine.h), which stops
// looking when it goes.
#pragma once

#include <glib.h>

#include <string>

namespace kloverta::webkit_detail {

// What a file of /proc holds; "" when it cannot be read, as when its process
// ends between the open and the read (the read fails with ESRCH), which
// happens to some process of the machine every so often and is no error:
// a C++ stream would throw there, out of the guard's timer, and end the
// program.
std::string ProcessFileText(const std::string& path);

class MemoryGuard {
 public:
  MemoryGuard() = default;
  ~MemoryGuard();
  MemoryGuard(const MemoryGuard&) = delete;
  MemoryGuard& operator=(const MemoryGuard&) = delete;

  // Starts looking with `limit_mib` (MiB resident), or changes the limit
  // while it looks.
  void Watch(guint limit_mib);

  // Whether it has killed a page process within the last few seconds (the
  // engine reports such a process as one that crashed).
  bool KilledRecently() const;

 private:
  static gboolean Look(gpointer self);

  guint limit_mib_ = 0;
  guint source_ = 0;
  gint64 last_kill_ = 0;
};

}  // namespace kloverta::webkit_detail
