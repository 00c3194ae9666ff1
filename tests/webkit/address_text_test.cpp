// When a navigation stays inside the document shown, and how addresses are
// escaped for the wire.
#include "browser/webkit/address_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kloverta::webkit_detail {
namespace {

struct SameDocumentCase {
  const char* target;
  const char* committed;
  bool same;
};

// Spelling makes no difference: the case of scheme and host, the default port 80, an empty path,
// and bytes written raw or as %XX all compare equal. The target itself must carry a fragment,
// while the committed address need not; an empty committed address matches nothing here.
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

// Each unsafe byte becomes its own %XX, so the two bytes of one Cyrillic letter give %D0%BA.
// Percent signs stay as they are, which keeps %EA from turning into %25EA, and so do the ?, &, =
// and # that divide an address.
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

}  // namespace
}  // namespace kloverta::webkit_detail
