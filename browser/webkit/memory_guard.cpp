#include "browser/webkit/memory_guard.h"

#include <signal.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kloverta::webkit_detail {

namespace {

constexpr guint kLookEveryMs = 1000;
constexpr gint64 kRecentUs = gint64{10} * 1000 * 1000;
constexpr char kPageProcessName[] = "WebKitWebProces";  // as the kernel cuts it

guint g_limit_mib = 0;
guint g_source = 0;
gint64 g_last_kill = 0;

// The text of a file under /proc; "" when it cannot be read. A process may
// end between the listing and the reading, and then the read fails (ESRCH):
// that is an answer, never an exception out of the main loop's callback.
std::string ProcText(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  std::string text(contents, length);
  g_free(contents);
  return text;
}

struct Process {
  pid_t parent;
  std::string name;
};

// Every process, by id: its parent and its name.
std::map<pid_t, Process> Processes() {
  std::map<pid_t, Process> out;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (dir == nullptr) return out;
  while (const char* entry = g_dir_read_name(dir)) {
    if (!g_ascii_isdigit(entry[0])) continue;
    const std::string text = ProcText(std::string("/proc/") + entry + "/stat");
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    out[static_cast<pid_t>(g_ascii_strtoll(entry, nullptr, 10))] = {parent, text.substr(open + 1, close - open - 1)};
  }
  g_dir_close(dir);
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
  std::istringstream statm(ProcText("/proc/" + std::to_string(pid) + "/statm"));
  guint64 size = 0;
  guint64 resident = 0;
  statm >> size >> resident;
  return resident * static_cast<guint64>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

gboolean Look(gpointer) {
  for (const pid_t pid : PageProcesses()) {
    if (ResidentMib(pid) <= g_limit_mib) continue;
    g_last_kill = g_get_monotonic_time();
    kill(pid, SIGKILL);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GuardPageMemory(guint limit_mib) {
  g_limit_mib = limit_mib;
  if (g_source == 0) g_source = g_timeout_add(kLookEveryMs, Look, nullptr);
}

bool GuardKilledRecently() { return g_last_kill != 0 && g_get_monotonic_time() - g_last_kill < kRecentUs; }

}  // namespace kloverta::webkit_detail
