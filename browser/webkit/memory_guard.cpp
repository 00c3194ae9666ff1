#include "browser/webkit/memory_guard.h"

#include <signal.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

constexpr guint kLookEveryMs = 1000;
constexpr gint64 kRecentUs = gint64{10} * 1000 * 1000;
constexpr char kPageProcessName[] = "WebKitWebProces";  // as the kernel cuts it

struct Process {
  pid_t parent;
  std::string name;
};

// Every process, by id: its parent and its name.
std::map<pid_t, Process> Processes() {
  std::map<pid_t, Process> out;
  const Owned<GDir, g_dir_close> dir(g_dir_open("/proc", 0, nullptr));
  if (dir == nullptr) return out;
  while (const char* entry = g_dir_read_name(dir.get())) {
    if (!g_ascii_isdigit(entry[0])) continue;
    const std::string text = ProcessFileText(std::string("/proc/") + entry + "/stat");
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    out[static_cast<pid_t>(g_ascii_strtoll(entry, nullptr, 10))] = {parent, text.substr(open + 1, close - open - 1)};
  }
  return out;
}

// The page processes this program started, through any number of helpers.
std::vector<pid_t> PageProcesses() {
  const std::map<pid_t, Process> all = Processes();
  std::vector<pid_t> found;
  const pid_t self = getpid();
  for (const auto& [pid, process] : all) {
    if (process.name != kPageProcessName) continue;
    for (pid_t up = process.parent; up > 1;) {
      if (up == self) {
        found.push_back(pid);
        break;
      }
      const auto parent = all.find(up);
      up = parent == all.end() ? 0 : parent->second.parent;
    }
  }
  return found;
}

guint64 ResidentMib(pid_t pid) {
  std::istringstream statm(ProcessFileText("/proc/" + std::to_string(pid) + "/statm"));
  guint64 size = 0;
  guint64 resident = 0;
  statm >> size >> resident;
  return resident * static_cast<guint64>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

}  // namespace

MemoryGuard::~MemoryGuard() {
  if (source_ != 0) g_source_remove(source_);
}

void MemoryGuard::Watch(guint limit_mib) {
  limit_mib_ = limit_mib;
  if (source_ == 0) source_ = g_timeout_add(kLookEveryMs, Look, this);
}

bool MemoryGuard::KilledRecently() const { return last_kill_ != 0 && g_get_monotonic_time() - last_kill_ < kRecentUs; }

gboolean MemoryGuard::Look(gpointer self) {
  auto* guard = static_cast<MemoryGuard*>(self);
  for (const pid_t pid : PageProcesses()) {
    if (ResidentMib(pid) <= guard->limit_mib_) continue;
    guard->last_kill_ = g_get_monotonic_time();
    kill(pid, SIGKILL);
  }
  return G_SOURCE_CONTINUE;
}

std::string ProcessFileText(const std::string& path) {
  GText text;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), Into(text), &length, nullptr)) return {};
  return std::string(text.get(), length);
}

}  // namespace kloverta::webkit_detail
