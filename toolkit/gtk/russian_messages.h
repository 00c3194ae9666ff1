// GTK's and WebKit's own texts (the file chooser, the fields' and the page's
// menus) in Russian whatever the user's locale, in the program and in the
// engine's processes, which inherit its environment. gettext takes the
// language from LANGUAGE, but ignores it while the messages' locale is "C",
// and a locale that is not installed makes the whole locale "C"; so the
// messages' locale becomes C.UTF-8 (always there) where it would be "C",
// the other categories stay as they are, and the language is Russian.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kloverta {

struct LocaleEnvironment {
  // Variables to set, in order, and variables to remove.
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

// What to change in an environment read through `variable` (nullopt: not
// set), where `installed` says whether the C library has a locale of that
// name, so that each locale category comes out as an installed locale and
// the messages in Russian.
LocaleEnvironment RussianMessagesEnvironment(const std::function<std::optional<std::string>(const char*)>& variable,
                                             const std::function<bool(const std::string&)>& installed);

// Applies it to this process, before GTK sets its locale from it. What the
// variables changed held before goes into kUsersLocale, one per line as
// "NAME=value", or "NAME" for one that was not set, so that what the program
// starts for the user (a film's player, the file manager) speaks the user's
// language, not the program's.
void SpeakRussian();

inline constexpr const char* kUsersLocale = "KLOVERTA_USERS_LOCALE";

}  // namespace kloverta
