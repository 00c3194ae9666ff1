#include "toolkit/gtk/russian_messages.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <string_view>

namespace kloverta {

namespace {

// Every category that setlocale(LC_ALL, "") reads, by its variable.
constexpr std::array<const char*, 12> kCategories = {
    "LC_CTYPE", "LC_NUMERIC", "LC_TIME",    "LC_COLLATE",   "LC_MONETARY",    "LC_MESSAGES",
    "LC_PAPER", "LC_NAME",    "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};
constexpr const char* kMessages = "LC_MESSAGES";
// Built into Debian's C library; the only locale of messages that is not
// "C" and is always there.
constexpr const char* kUtf8C = "C.UTF-8";
constexpr const char* kLanguage = "ru";

bool IsPlainC(const std::string& locale) { return locale.empty() || locale == "C" || locale == "POSIX"; }

// What setlocale(LC_ALL, "") takes for a category: LC_ALL, then the
// category's own variable, then LANG; empty values count as unset.
std::string LocaleOf(const char* category, const std::function<std::optional<std::string>(const char*)>& variable) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const std::optional<std::string> value = variable(name);
    if (value && !value->empty()) return *value;
  }
  return "C";
}

}  // namespace

LocaleEnvironment RussianMessagesEnvironment(const std::function<std::optional<std::string>(const char*)>& variable,
                                             const std::function<bool(const std::string&)>& installed) {
  LocaleEnvironment out;
  // LC_ALL would override the messages' category, so each category is
  // spelt out instead, with what it had.
  for (const char* category : kCategories) {
    std::string locale = LocaleOf(category, variable);
    const bool messages = std::string_view(category) == kMessages;
    // One category that is not installed would leave every category "C";
    // it gets "C", which it would have had anyway.
    if (!IsPlainC(locale) && !installed(locale)) locale = "C";
    if (messages && IsPlainC(locale)) locale = kUtf8C;
    out.set.emplace_back(category, locale);
  }
  out.unset.emplace_back("LC_ALL");
  out.set.emplace_back("LANGUAGE", kLanguage);
  return out;
}

void SpeakRussian() {
  const LocaleEnvironment change = RussianMessagesEnvironment(
      [](const char* name) -> std::optional<std::string> {
        const char* value = getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      },
      [](const std::string& locale) {
        locale_t probe = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
        if (probe == nullptr) return false;
        freelocale(probe);
        return true;
      });
  // Once: a program started from this one with it already set is told the
  // user's own.
  if (getenv(kUsersLocale) == nullptr) {
    std::string users;
    const auto keep = [&users](const std::string& name) {
      const char* value = getenv(name.c_str());
      users += value != nullptr ? name + "=" + value + "\n" : name + "\n";
    };
    for (const std::string& name : change.unset) keep(name);
    for (const auto& set : change.set) keep(set.first);
    setenv(kUsersLocale, users.c_str(), 1);
  }
  for (const std::string& name : change.unset) unsetenv(name.c_str());
  for (const auto& [name, value] : change.set) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace kloverta
