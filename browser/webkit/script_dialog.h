// A page's alert(), confirm(), prompt() and the question before it is left,
// shown the program's way and in Russian: a window over the page's own that
// names the page's host, so that it cannot pass for one of the program's
// windows, and that holds nothing else up meanwhile. From the second
// message of a host on, the user can silence it, as browsers let them, so
// that a page cannot keep the user answering. A page's print() shows nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace kloverta::webkit_detail {

// Answers the script dialogs of `view`, and its print(), from now on, until it
// goes.
void AnswerScriptDialogs(WebKitWebView* view);

// The page's words as the window shows them: valid UTF-8, without what would
// hide or reorder the rest (controls other than line ends, direction marks,
// invisible characters), runs of blank lines cut to one, cut short after
// `most_lines` lines or `most_characters` characters with an ellipsis.
std::string ShownPageText(std::string_view text, int most_characters, int most_lines);

}  // namespace kloverta::webkit_detail
