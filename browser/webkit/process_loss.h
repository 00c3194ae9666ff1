// A view whose page process has died (it crashed, was killed, or the engine
// stopped it for taking too much memory) shows a Russian page of the
// program's own in its place, at the page's address, with «Повторить»; the
// next load, the user's or the program's, starts a new process. Every view
// the process served is told, each by itself.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace kloverta::webkit_detail {

class MemoryGuard;

// Shows the page in `view` whenever its process dies, unless a handler of
// the view's own stops the signal's emission first. The page is not
// loaded again by itself, so a page that brings its process down each time
// it loads cannot keep the program busy; a process that dies while the
// program's own page is loading leaves the view as it is. A process that
// `guard`, the engine's, has just killed ran out of memory.
void RecoverFromProcessLoss(WebKitWebView* view, const MemoryGuard& guard);

// The page, UTF-8, for `address` (the view's, outside input: shown
// shortened and escaped, and linked to for a retry only when it is a web
// address); `out_of_memory` when the engine stopped the process for its
// memory.
std::string ProcessLossHtml(std::string_view address, bool out_of_memory);

}  // namespace kloverta::webkit_detail
