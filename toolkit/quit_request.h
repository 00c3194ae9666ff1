// "The program has been asked to end" (a polite kill, the end of the
// session), set where the request arrives and read by whatever is busy at
// the time, such as a page fetch that must give up at once.
//
// Setting it is safe inside a signal handler: a lock-free atomic, nothing
// else. It is never cleared while the program runs.
//
// The browser engine's module (browser/webkit/engine_module.h) is built
// apart from the program, so a copy of the flag in it would be one that
// nothing sets: the program hands the module its own QuitRequested, as a
// QuitCheck, through the module's table, and the module's code, built with
// KLOVERTA_IN_ENGINE_MODULE, sees only the type, not the flag.
#pragma once

#include <atomic>

namespace kloverta {

// Asks whether the program has been asked to end.
using QuitCheck = bool (*)() noexcept;

#ifndef KLOVERTA_IN_ENGINE_MODULE

namespace quit_request_detail {
inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace quit_request_detail

inline void RequestQuit() noexcept { quit_request_detail::requested.store(true, std::memory_order_relaxed); }

inline bool QuitRequested() noexcept { return quit_request_detail::requested.load(std::memory_order_relaxed); }

// For tests, which go on after a request.
inline void ForgetQuitRequest() noexcept { quit_request_detail::requested.store(false, std::memory_order_relaxed); }

#endif  // KLOVERTA_IN_ENGINE_MODULE

}  // namespace kloverta
