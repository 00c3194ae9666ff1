#include "toolkit/gtk/quit_signals.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "toolkit/quit_request.h"

namespace kloverta {

namespace {

// Written to by the signal handler, read by the main loop; kept open for
// the life of the process, so a late signal never writes elsewhere.
int quit_pipe[2] = {-1, -1};
guint quit_source = 0;
void (*quit_callback)(void*) = nullptr;
void* quit_data = nullptr;

// Only what is safe in a signal handler: the lock-free flag and write().
// The flag is what a fetch in progress looks at; the byte wakes the loop.
extern "C" void OnQuitSignal(int) {
  const int saved_errno = errno;
  RequestQuit();
  if (quit_pipe[1] >= 0) {
    const char byte = 'q';
    [[maybe_unused]] const ssize_t written = ::write(quit_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

gboolean OnQuitPipe(gint fd, GIOCondition, gpointer) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  if (quit_callback != nullptr) quit_callback(quit_data);
  return G_SOURCE_CONTINUE;
}

std::filesystem::path& FolderToRemove() {
  // Never destroyed: exit-time cleanup runs it after other statics may be gone.
  static auto* folder = new std::filesystem::path;
  return *folder;
}

void RemoveFolderNow() {
  std::filesystem::path& folder = FolderToRemove();
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

int (*gdk_io_error_handler)(Display*) = nullptr;

// GDK's own handler reports the loss and ends the process at once.
int OnDisplayLost(Display* display) {
  RemoveFolderNow();
  if (gdk_io_error_handler != nullptr) return gdk_io_error_handler(display);
  ::_exit(1);
}

}  // namespace

void WatchQuitSignals(void (*on_quit)(void*), void* data) {
  if (quit_pipe[0] < 0 && ::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  quit_callback = on_quit;
  quit_data = data;
  if (quit_source == 0) quit_source = g_unix_fd_add(quit_pipe[0], G_IO_IN, OnQuitPipe, nullptr);
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

void StopWatchingQuitSignals() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal_number, SIG_DFL);
  if (quit_source != 0) g_source_remove(quit_source);
  quit_source = 0;
  quit_callback = nullptr;
  quit_data = nullptr;
}

void RemoveAtAnyEnd(const std::filesystem::path& folder) {
  // Set once GDK has its display, so that its handler is the one chained to.
  [[maybe_unused]] static const bool installed = [] {
    std::atexit(RemoveFolderNow);
    gdk_io_error_handler = XSetIOErrorHandler(OnDisplayLost);
    return true;
  }();
  FolderToRemove() = folder;
}

}  // namespace kloverta
