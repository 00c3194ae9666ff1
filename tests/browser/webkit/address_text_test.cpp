// When a navigation stays inside the document shown, how addresses are
// escaped for the wire, and how a page's words are shown.
#include "browser/webkit/address_text.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/webkit/script_dialog.h"

namespace kloverta::webkit_detail {
namespace {

struct SameDocumentCase {
  const char* target;
  const char* committed;
  bool same;
};

TEST(AddressTextTest, SameDocumentOnlyWhenJustTheFragmentDiffers) {
  const SameDocumentCase cases[] = {
      {"http://vk.com/gsearch.php?q=%EA#a", "http://vk.com/gsearch.php?q=%EA#b", true},
      {"http://vk.com/gsearch.php?q=%EA#a", "http://vk.com/gsearch.php?q=%EA", true},
      {"http://vk.com/p#a", "http://vk.com/p#a", true},
      {"HTTP://VK.COM:80/p#x", "http://vk.com/p", true},
      {"http://vk.com#x", "http://vk.com/", true},
      {"http://vk.com/p#\xD0\xBA \xD0\xB2", "http://vk.com/p#%D0%BA%20%D0%B2", true},
      {"http://vk.com/\xD0\xBA#x", "http://vk.com/%D0%BA", true},
      {"http://vk.com/p", "http://vk.com/p", false},  // no fragment: a new load
      {"http://vk.com/p#a", "http://vk.com/q#a", false},
      {"http://vk.com/p?x=1#a", "http://vk.com/p?x=2#a", false},
      {"https://vk.com/p#a", "http://vk.com/p", false},
      {"http://m.vk.com/p#a", "http://vk.com/p", false},
      {"http://vk.com/p#a", "", false},
  };
  for (const SameDocumentCase& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " after " + c.committed);
    EXPECT_EQ(IsSameDocument(c.target, c.committed), c.same);
  }
}

TEST(AddressTextTest, EscapesWhatCannotTravelAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://vk.com/a b", "http://vk.com/a%20b"},
      {"http://vk.com/\xD0\xBA", "http://vk.com/%D0%BA"},
      {"http://vk.com/?q=\"<>`\t", "http://vk.com/?q=%22%3C%3E%60%09"},
      {"http://vk.com/?q=%EA&c%5Bq%5D=1#f", "http://vk.com/?q=%EA&c%5Bq%5D=1#f"},
  };
  for (const auto& [raw, escaped] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(EscapeUnsafeBytes(raw), escaped);
  }
}

// A page's message as its window shows it: nothing that hides or reorders the
// rest, at most one blank line in a row, and no more than a screenful.
TEST(ShownPageTextTest, CleanedAndCutShort) {
  const struct {
    const char* name;
    std::string text;
    int characters;
    int lines;
    std::string shown;
  } rows[] = {
      {"plain", "Удалить всё?", 1000, 20, "Удалить всё?"},
      {"direction and invisible marks", "\xE2\x80\xAEЛогин\xE2\x80\x8F и пароль\xE2\x80\x8B", 1000, 20,
       "Логин и пароль"},
      {"letters and marks drawn as nothing", "Логин\xE3\x85\xA4\xEF\xBE\xA0 и\xCD\x8F пароль\xEF\xB8\x8F", 1000, 20,
       "Логин и пароль"},
      {"controls, a tab", "a\x07\x1b[31mb\tc", 1000, 20, "a[31mb c"},
      {"line ends of every kind",
       "a\r\nb\rc\xE2\x80\xA8"
       "d",
       1000, 20, "a\nb\nc\nd"},
      {"blank lines", "\n\na\n\n\n\n\nb\n\n", 1000, 20, "a\n\nb"},
      {"too long", std::string(30, 'x'), 10, 20, std::string(10, 'x') + "…"},
      {"too many lines", "1\n2\n3\n4", 1000, 2, "1\n2…"},
      {"one line only", "Гость\nи ещё", 1000, 1, "Гость…"},
      {"not UTF-8",
       "a\xff\xfe"
       "b",
       1000, 20,
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"nothing", "", 1000, 20, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(webkit_detail::ShownPageText(row.text, row.characters, row.lines), row.shown);
  }
}

}  // namespace
}  // namespace kloverta::webkit_detail
