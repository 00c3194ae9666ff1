// How a desktop ends a program other than by its close box: politely with
// SIGTERM (logout, shutdown, kill), SIGINT or SIGHUP, and rudely by taking
// the X server away.
#pragma once

#include <filesystem>

namespace kloverta {

// From now on SIGTERM, SIGINT and SIGHUP set the quit request
// (toolkit/quit_request.h) at once, whatever the program is doing, and then
// call `on_quit(data)` from the main loop.
void WatchQuitSignals(void (*on_quit)(void*), void* data);
// The signals end the process again, as they do by default.
void StopWatchingQuitSignals();

// `folder` is removed however the process ends: also at exit() and when the
// connection to the X server is lost, where GDK ends the process without
// any shutdown. An empty path forgets the last one.
void RemoveAtAnyEnd(const std::filesystem::path& folder);

}  // namespace kloverta
