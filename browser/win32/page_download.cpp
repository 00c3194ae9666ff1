// The page fetch on Windows: the transfer (fetch_transfer.h) runs on a
// thread of its own while the event-loop thread waits for it with the limits
// as its clock, handling no input, so the program is free again within the
// limits whatever the server does. The transfer keeps the same clock and
// ends by itself about when the wait does. It writes only a file of its own,
// next to the page file, and removes it itself when it fails, so a late end
// never touches a page file that a later scan has made.

#include "browser/win32/page_download.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "browser/shared_job.h"
#include "browser/win32/fetch_transfer.h"
#include "finder/web_address.h"

namespace kloverta {
namespace win32_detail {
namespace {

constexpr DWORD kPollMilliseconds = 20;
// Per poll, so that a flood of notifications cannot hold the wait.
constexpr int kMaxNotificationsPerPoll = 64;
constexpr const wchar_t* kNotificationClass = L"URL Moniker Notification Window";

std::atomic<int> abandoned_running{0};
std::atomic<unsigned> part_files_made{0};

// What the waiting thread and the fetching thread share.
struct Job {
  Job(const FetchLimits& limits, std::string address_in, std::wstring part_in)
      : state(limits), address(std::move(address_in)), part(std::move(part_in)) {}
  ~Job() {
    if (done != nullptr) CloseHandle(done);
  }

  FetchState state;
  // Windows-1251, widened for each request explicitly, so that it goes out
  // the same on a system of any locale.
  const std::string address;
  // The fetching thread's own file.
  const std::wstring part;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Whether the page is whole in `part`.
  JobAnswer<bool> fetched;
};

void RunJob(const std::shared_ptr<Job>& job) {
  const bool ok = TransferToFile(job->address, job->part, job->state);
  const bool taken = job->fetched.Give(ok);
  if (!ok || !taken) DeleteFileW(job->part.c_str());
  if (!taken) --abandoned_running;
  SetEvent(job->done);
}

// The browser control's own transfers on this thread report through URL
// Moniker's notification window; they go on while the page is fetched, as
// they did when the fetch itself ran on this thread, and keep no WinINet
// connection waiting. Input and the program's own events stay queued.
void PumpUrlMonikerNotifications() {
  const DWORD thread = GetCurrentThreadId();
  for (HWND parent : {HWND_MESSAGE, static_cast<HWND>(nullptr)}) {
    for (HWND window = FindWindowExW(parent, nullptr, kNotificationClass, nullptr); window != nullptr;
         window = FindWindowExW(parent, window, kNotificationClass, nullptr)) {
      if (GetWindowThreadProcessId(window, nullptr) != thread) continue;
      MSG message;
      for (int i = 0; i < kMaxNotificationsPerPoll && PeekMessageW(&message, window, 0, 0, PM_REMOVE); ++i) {
        DispatchMessageW(&message);
      }
    }
  }
}

// Whether the fetch ended well within the limits. When it did not end in
// time, it is left to end on its own, which it does within moments, and
// remove its file.
bool AwaitJob(const std::shared_ptr<Job>& job) {
  Clock clock(job->state);
  while (WaitForSingleObject(job->done, 0) != WAIT_OBJECT_0 && clock.WithinLimits()) {
    WaitForSingleObject(job->done, kPollMilliseconds);
    PumpUrlMonikerNotifications();
  }
  // Counted before the fetch can see that it was given up on.
  ++abandoned_running;
  const std::optional<bool> fetched = job->fetched.Take();
  if (fetched) {
    --abandoned_running;
    return *fetched;
  }
  job->state.abandoned = true;
  return false;
}

bool StartJob(const std::shared_ptr<Job>& job) {
  if (job->done == nullptr) return false;
  try {
    std::thread([job] { RunJob(job); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::wstring PartFileFor(const std::filesystem::path& file) {
  return file.wstring() + L"." + std::to_wstring(++part_files_made) + L".part";
}

}  // namespace

bool FetchToFile(std::string_view address, const std::filesystem::path& file, const FetchLimits& limits) {
  const std::wstring wide_file = file.wstring();
  bool ok = false;
  if (IsFetchableAddress(address)) {
    auto job = std::make_shared<Job>(limits, std::string(address), PartFileFor(file));
    // A fetch that ended has handed its file over, or removed it; one given
    // up on removes it itself.
    if (StartJob(job) && AwaitJob(job)) {
      ok = MoveFileExW(job->part.c_str(), wide_file.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      if (!ok) DeleteFileW(job->part.c_str());
    }
  }
  // A failure leaves no page, whatever the file held before.
  if (!ok) DeleteFileW(wide_file.c_str());
  return ok;
}

int AbandonedFetchesRunning() { return abandoned_running; }

void DownloadPage(std::string_view address, const std::filesystem::path& file) {
  FetchToFile(address, file, kFetchLimits);
}

}  // namespace win32_detail
}  // namespace kloverta
