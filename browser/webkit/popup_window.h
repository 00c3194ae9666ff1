// The window in which a page's new window opens: the page's address is shown
// read-only above it, and its title carries the page's host, so that no page
// can pass its window off as one of the program's own.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace kloverta::webkit_detail {

class EngineContext;

// At most this many page windows of an engine are open at once, whichever
// pages opened them: a page cannot take all the memory there is by opening
// windows.
inline constexpr int kMostPageWindows = 10;

// The page windows of one engine (engine.h): those still open close when it
// goes.
class PageWindows {
 public:
  PageWindows() = default;
  ~PageWindows();
  PageWindows(const PageWindows&) = delete;
  PageWindows& operator=(const PageWindows&) = delete;

  // A new view related to `opener`, set up by `engine`, in a window of its
  // own that is shown when the page is ready; both go when the page or the
  // user closes the window. nullptr (the page's window.open gets null) while
  // kMostPageWindows are open.
  GtkWidget* Open(WebKitWebView* opener, EngineContext& engine);

 private:
  class PageWindow;

  // The windows open now, shown or still waiting for their page.
  std::vector<PageWindow*> open_;
};

// What the window's address row shows of `address`: all of it but a user
// name and password, which would have the row start with another site's
// name ("http://vk.com@evil.example/"), and only its start when it is very
// long.
std::string PageWindowAddress(std::string_view address);

// "<page title> — <host>": the page's title cleaned of what would hide or
// reorder the rest (controls, direction marks, runs of spaces and of letters
// drawn as nothing) and cut short, then the host of `address` (its end, when
// it is long) with its port when that is not the scheme's default, or the
// shortened address when it has no host.
std::string PageWindowTitle(std::string_view page_title, std::string_view address);

}  // namespace kloverta::webkit_detail
