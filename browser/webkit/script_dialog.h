// A page's alert(), confirm(), prompt() and the question before it is left,
// shown the program's way and in Russian: a window over the page's own that
// names the page's host, so that it cannot pass for one of the program's
// windows, and that holds nothing else up meanwhile. From the second
// message of a host on, the user can silence it, as browsers let them, so
// that a page cannot keep the user answering. A page's print() shows nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <string_view>

namespace kloverta::webkit_detail {

// The script dialogs of one engine's views (engine.h), and what it keeps of
// each site's messages in all of them for its life: how many it has shown,
// and whether the user has silenced it. By site (the registrable domain of
// the page's host), not by page or window, so that neither a page that
// reloads itself after each message nor one that opens windows to speak in
// gets past the silence.
class ScriptDialogs {
 public:
  // Answers the script dialogs of `view`, and its print(), from now on,
  // until it goes.
  void AnswerIn(WebKitWebView* view);

  struct HostSay {
    int shown = 0;
    bool silenced = false;
  };
  HostSay& SayOf(const std::string& site);

 private:
  std::map<std::string, HostSay> hosts_;
};

// The page's words as the window shows them: valid UTF-8, without what would
// hide or reorder the rest (controls other than line ends, direction marks,
// invisible characters), runs of blank lines cut to one, cut short after
// `most_lines` lines or `most_characters` characters with an ellipsis.
std::string ShownPageText(std::string_view text, int most_characters, int most_lines);

// What the windows that ask on a page's behalf (its messages, a sign-in)
// have alike: `format` with its one %s filled in, a label that wraps at
// `width_chars`, and a dialog titled `title` held over the window of `view`.
std::string Formatted(const char* format, const std::string& text);
GtkWidget* WrappedLabel(const std::string& text, int width_chars);
GtkWidget* NewPageDialog(WebKitWebView* view, const std::string& title);

}  // namespace kloverta::webkit_detail
