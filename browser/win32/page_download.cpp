// The page fetch on Windows: URL Moniker's download into a file, which goes
// through the same WinINet session (cookies, cache, proxy) as the browser
// control.
//
// The download runs on a thread of its own, in its own COM apartment, while
// the event-loop thread waits for it with the limits as its clock. A server
// can stall without URL Moniker calling back at all (after its headers, or
// before it answers), and WinINet's own connect and receive timeouts do not
// bound that: they count per read, are process-wide settings that would also
// change the browser control's loads, and Wine does not honour them all. A
// wait on the loop thread ends on time whatever the server does. WinINet's
// session belongs to the process, not to a thread, so the fetch still sends
// the control's cookies and shares its cache.
//
// A fetch given up on cannot be stopped from outside; it ends at its next
// callback (which answers E_ABORT) or when WinINet gives up. It writes only
// a file of its own, next to the page file, and removes it itself, so a late
// end never touches a page file that a later scan has made.

#include <windows.h>
// After windows.h, which it needs.
#include <urlmon.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "browser/win32/fetch_callback.h"
#include "browser/win32/page_fetch.h"
#include "codepage/cp1251.h"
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

bool IsEmptyFile(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

bool IsOverCap(const std::wstring& file, std::int64_t max_bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return true;
  const std::int64_t size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size > max_bytes;
}

// What the waiting thread and the fetching thread share; whichever lets go
// last frees it.
struct Job {
  Job(const FetchLimits& limits, std::wstring address_in, std::wstring part_in)
      : state(std::make_shared<FetchState>(limits)), address(std::move(address_in)), part(std::move(part_in)) {}
  ~Job() {
    if (done != nullptr) CloseHandle(done);
  }

  std::shared_ptr<FetchState> state;
  const std::wstring address;
  // The fetching thread's own file.
  const std::wstring part;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::mutex mutex;
  bool finished = false;
  bool ok = false;
};

bool Download(Job& job) {
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* callback = new FetchCallback(job.state);
  const HRESULT result = URLDownloadToFileW(nullptr, job.address.c_str(), job.part.c_str(), 0, callback);
  callback->Release();
  if (SUCCEEDED(apartment)) CoUninitialize();
  // Wine's URL Moniker also reports success for a connection that closed
  // with no answer, leaving an empty file; an empty page and no page read
  // the same.
  return SUCCEEDED(result) && !job.state->ShouldStop() && !IsEmptyFile(job.part) &&
         !IsOverCap(job.part, job.state->limits.max_bytes);
}

void RunJob(const std::shared_ptr<Job>& job) {
  const bool ok = Download(*job);
  std::lock_guard lock(job->mutex);
  job->finished = true;
  job->ok = ok && !job->state->abandoned;
  if (!job->ok) DeleteFileW(job->part.c_str());
  if (job->state->abandoned) --abandoned_running;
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

// "No progress" is less than a byte a second: the window restarts whenever
// at least that much has come since it began.
class Clock {
 public:
  explicit Clock(const FetchState& state) : state_(state), start_(GetTickCount64()), window_start_(start_) {}

  bool WithinLimits() {
    const ULONGLONG now = GetTickCount64();
    const FetchLimits& limits = state_.limits;
    if (now - start_ >= Milliseconds(limits.deadline_seconds)) return false;
    if (!state_.connected && now - start_ >= Milliseconds(limits.connect_timeout_seconds)) return false;
    const std::int64_t bytes = state_.bytes;
    if ((bytes - window_bytes_) * 1000 >= static_cast<std::int64_t>(now - window_start_)) {
      window_start_ = now;
      window_bytes_ = bytes;
    }
    return now - window_start_ < Milliseconds(limits.stall_seconds);
  }

 private:
  static ULONGLONG Milliseconds(long seconds) { return seconds > 0 ? static_cast<ULONGLONG>(seconds) * 1000 : 0; }

  const FetchState& state_;
  const ULONGLONG start_;
  ULONGLONG window_start_;
  std::int64_t window_bytes_ = 0;
};

// Whether the fetch ended well within the limits. When it did not end in
// time, it is left to end on its own and remove its file.
bool AwaitJob(const std::shared_ptr<Job>& job) {
  Clock clock(*job->state);
  while (WaitForSingleObject(job->done, 0) != WAIT_OBJECT_0 && clock.WithinLimits()) {
    WaitForSingleObject(job->done, kPollMilliseconds);
    PumpUrlMonikerNotifications();
  }
  std::lock_guard lock(job->mutex);
  if (!job->finished) {
    ++abandoned_running;
    job->state->abandoned = true;
    return false;
  }
  return job->ok;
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
  if (IsWebAddress(address)) {
    // The wide form of the call: the address is Windows-1251 on any system,
    // whatever its ANSI code page, and the file's folder lies under the
    // user's temporary folder, whose name may hold characters that code page
    // lacks.
    const std::u16string wide_address = Cp1251ToUtf16(address);
    auto job = std::make_shared<Job>(limits, std::wstring(wide_address.begin(), wide_address.end()), PartFileFor(file));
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
