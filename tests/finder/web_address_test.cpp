/*
 * Tests the decisions about which addresses may be opened or fetched, and where a redirect leads.
 * Three tables feed IsWebAddress: one varies the scheme, one the characters in each part of the
 * address, one the length. The fetch test applies the same kind of judgement to the address
 * without its fragment, and the redirect test checks resolution alone, which refuses nothing.
 * Addresses built by SearchAddress are among the inputs, so a change to the search format can fail
 * here too.
 */
#include "finder/web_address.h"

#include <gtest/gtest.h>

#include <string>

#include "codepage/cp1251.h"
#include "finder/search_address.h"

namespace kloverta {
namespace {

using namespace std::string_literals;

// An http address of exactly `length` characters.
std::string HttpAddressOfLength(std::size_t length) {
  // `length` must be at least the 26 characters of the head. Anything less wraps around in the
  // unsigned subtraction and asks for a string far too large to build.
  const std::string head = "http://cs1.vk.me/u1/video/";
  return head + std::string(length - head.size(), 'a');
}

// The address is a std::string so that it can hold a NUL byte, which the Nul case keeps by means
// of the s suffix. Some literals in the tables are split after a hex escape because C++ would
// otherwise read following letters such as "abc" as more hex digits.
struct WebAddressCase {
  std::string name;
  std::string address;
  bool web;
};

// The suites below pass no name generator, so the test names carry only an index, and this output
// is what tells which case failed.
void PrintTo(const WebAddressCase& c, std::ostream* os) { *os << c.name; }

class WebAddressTest : public ::testing::TestWithParam<WebAddressCase> {};

// Where a byte stands matters as much as which byte it is. Bytes above 0x7F are accepted in the
// path and the query but refused in the host, the port and the user part, and a space passes in
// the fragment but not in the host. Control characters, the soft hyphen and the backslash are
// refused in the path as well.
TEST_P(WebAddressTest, OnlyWebAddressesThatOpenAsWritten) {
  // The message shows at most 80 characters, since one of the addresses is a megabyte long.
  EXPECT_EQ(IsWebAddress(GetParam().address), GetParam().web) << GetParam().address.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WebAddressTest,
    ::testing::Values(
        WebAddressCase{"Http", "http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true},
        WebAddressCase{"Https", "https://", true}, WebAddressCase{"UpperCase", "HTTP://cs1.vk.me/x.mp4", true},
        WebAddressCase{"MixedCase", "hTtPs://cs1.vk.me/x.mp4", true}, WebAddressCase{"SchemeAlone", "http:", true},
        // A browser opens it as http://foo/.
        WebAddressCase{"SchemeWithoutSlashes", "http:foo", true},
        WebAddressCase{"Data", "data:text/html,%3Ch1%3ELogin%3C/h1%3E%3C!--video/abcdef0123.720.mp4", false},
        WebAddressCase{"File", "file:///etc/passwd#video/abcdef0123.720.mp4", false},
        WebAddressCase{"Javascript", "javascript:alert(document.cookie)//video/abcdef0123.720.mp4", false},
        WebAddressCase{"JavascriptInCapitals", "JavaScript:alert(1)//videos/0123456789abc556677.vk.flv", false},
        WebAddressCase{"Vbscript", "vbscript:msgbox(1)'video/abcdef0123.720.mp4", false},
        WebAddressCase{"About", "about:blank", false},
        WebAddressCase{"Ftp", "ftp://cs1.vk.me/u1/video/abcdef0123.720.mp4", false},
        WebAddressCase{"NoScheme", ".720.mp4", false},
        WebAddressCase{"NoSchemeHost", "cs1.vk.me/u1/video/abcdef0123.720.mp4", false},
        WebAddressCase{"ColonOnlyLaterInThePath", "cs1.vk.me/u1/video/http://abcdef0123.720.mp4", false},
        WebAddressCase{"SchemeStartingLikeHttp", "https-evil://cs1.vk.me/", false},
        WebAddressCase{"HttpWithoutColon", "http", false},
        WebAddressCase{"SpaceBeforeTheScheme", " http://cs1.vk.me/", false},
        WebAddressCase{"EmptyScheme", "://cs1.vk.me/", false}, WebAddressCase{"Empty", "", false}));

// What the view would open differently from the text the address window
// shows is refused; what it only percent-encodes, or lower-cases, is not.
INSTANTIATE_TEST_SUITE_P(
    OpensAsShown, WebAddressTest,
    ::testing::Values(
        WebAddressCase{"TabInTheHost", "http://vk.com\t.evil.example/u1/video/abcdef0123.720.mp4", false},
        WebAddressCase{"TabInThePath", "http://cs1.vk.me/u1/vi\tdeo/abcdef0123.720.mp4", false},
        WebAddressCase{"CarriageReturn", "http://cs1.vk.me/u1/video/abc\rdef0123.720.mp4", false},
        WebAddressCase{"LineFeed", "http://cs1.vk.me/u1/\nvideo/abcdef0123.720.mp4", false},
        WebAddressCase{"OtherControl",
                       "http://cs1.vk.me/u1/video/\x01"
                       "abcdef0123.720.mp4",
                       false},
        WebAddressCase{"Nul", "http://cs1.vk.me/\0u1/video/x.720.mp4"s, false},
        WebAddressCase{"Delete", "http://cs1.vk.me/u1/video/abcdef0123\x7F.720.mp4", false},
        WebAddressCase{"SoftHyphenInTheHost", "http://vk.com\xAD.evil.example/u1/video/abcdef0123.720.mp4", false},
        WebAddressCase{"SoftHyphenInThePath",
                       "http://cs1.vk.me/u1/video/abc\xAD"
                       "def0123.720.mp4",
                       false},
        WebAddressCase{"CyrillicLetterInTheHost", std::string("http://vk.сom/u1/video/abcdef0123.720.mp4"_w1251),
                       false},
        WebAddressCase{"CyrillicHostWithoutPath", std::string("https://вконтакте.рф"_w1251), false},
        WebAddressCase{"NonAsciiInThePort",
                       "http://cs1.vk.me:8\xB0"
                       "80/u1/video/x.720.mp4",
                       false},
        WebAddressCase{"NonAsciiInTheUser", "http://\xE0@cs1.vk.me/u1/video/x.720.mp4", false},
        WebAddressCase{"PercentEscapeInTheHost", "http://vk.com%2Eevil.example/u1/video/abcdef0123.720.mp4", false},
        WebAddressCase{"SpaceInTheHost", "http://vk.com .evil.example/u1/video/x.720.mp4", false},
        WebAddressCase{"BackslashBeforeThePath", "http://vk.com\\@evil.example/u1/video/x.720.mp4", false},
        WebAddressCase{"BackslashInThePath", "http://cs1.vk.me/u1\\video/abcdef0123.720.mp4", false},
        WebAddressCase{"UpperCaseHost", "http://CS1.VK.ME/u1/video/abcdef0123.720.mp4", true},
        WebAddressCase{"HostWithPort", "http://cs1.vk.me:8080/u1/video/abcdef0123.720.mp4", true},
        WebAddressCase{"PercentEscapesInThePath", "http://cs1.vk.me/u1/%D0%B2%D0%B8/video/a%20b.720.mp4", true},
        WebAddressCase{"QueryAndFragment", "https://cs1.vk.me/u1/video/x.720.mp4?extra=1&t=2#t=10", true},
        WebAddressCase{"CyrillicInThePath", std::string("http://cs1.vk.me/u1/видео/x.720.mp4"_w1251), true},
        WebAddressCase{"CyrillicInTheQuery", std::string("http://cs1.vk.me/x.720.mp4?имя=КВН"_w1251), true},
        WebAddressCase{"CyrillicAfterAQueryWithoutPath", std::string("http://vk.com?q=сом"_w1251), true},
        WebAddressCase{"SpaceInTheFragment", "http://vk.com/gsearch.php#c%5Bq%5D=a b", true},
        WebAddressCase{"SearchAddress", SearchAddress("Квн 2010 финал"_w1251), true},
        WebAddressCase{"SearchAddressOfNoWords", SearchAddress(""), true}));

// The cap is inclusive: exactly kMaxWebAddressLength characters pass and one more fails. The
// lengths derive from the constant, so these cases follow it when it changes.
INSTANTIATE_TEST_SUITE_P(Length, WebAddressTest,
                         ::testing::Values(WebAddressCase{"AtTheCap", HttpAddressOfLength(kMaxWebAddressLength), true},
                                           WebAddressCase{"OneOverTheCap",
                                                          HttpAddressOfLength(kMaxWebAddressLength + 1), false},
                                           WebAddressCase{"FarOverTheCap", HttpAddressOfLength(1 << 20), false}));

// A fetch judges what it sends: the address without its fragment.
TEST(FetchableAddressTest, TheFragmentIsNeitherSentNorJudged) {
  // Adding "#t=10" to this makes the whole text longer than the cap, yet it stays fetchable,
  // because the length is measured after the fragment is cut.
  const std::string at_cap = HttpAddressOfLength(kMaxWebAddressLength);
  const struct {
    std::string address;
    std::string sent;
    bool fetchable;
  } cases[] = {
      {"http://vk.com/p?q=1#a#b", "http://vk.com/p?q=1", true},
      {"http://vk.com/p", "http://vk.com/p", true},
      {"http:foo", "http:foo", true},
      {"http://vk.com/p#a\tb\xAD", "http://vk.com/p", true},
      {"http://vk.com/p\t#a", "http://vk.com/p\t", false},
      {at_cap + "#t=10", at_cap, true},
      {HttpAddressOfLength(kMaxWebAddressLength + 1) + "#t=10", HttpAddressOfLength(kMaxWebAddressLength + 1), false},
      {"#http://vk.com/", "", false},
      {"file:///etc/passwd#http://vk.com/", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.substr(0, 80));
    EXPECT_EQ(WithoutFragment(c.address), c.sent);
    // Receives the whole address, fragment included, and must do the cutting itself. A tab after
    // the "#" is therefore harmless to the result, while the same tab before it makes the address
    // unfetchable.
    EXPECT_EQ(IsFetchableAddress(c.address), c.fetchable);
  }
}

// Where a redirect leads, the same on both platforms: the examples of RFC
// 3986 (5.4) from its base, and a browser's reading of "http:page".
TEST(ResolveRedirectTest, ResolvesAsAddressesDoAndHttpPageAsABrowserDoes) {
  // Each part of this base can be seen in the results: a relative path replaces "d;p" and the
  // query, "?y" replaces only the query, and an empty location or a bare fragment keeps both.
  constexpr std::string_view kBase = "http://a/b/c/d;p?q";
  const struct {
    std::string_view location;
    std::string_view from;
    std::string_view resolved;
  } cases[] = {
      {"g", kBase, "http://a/b/c/g"},
      {"./g", kBase, "http://a/b/c/g"},
      {"g/", kBase, "http://a/b/c/g/"},
      {"/g", kBase, "http://a/g"},
      {"//g", kBase, "http://g"},
      {"?y", kBase, "http://a/b/c/d;p?y"},
      {"g?y", kBase, "http://a/b/c/g?y"},
      {"#s", kBase, "http://a/b/c/d;p?q"},
      {"g#s", kBase, "http://a/b/c/g"},
      {";x", kBase, "http://a/b/c/;x"},
      {"", kBase, "http://a/b/c/d;p?q"},
      {".", kBase, "http://a/b/c/"},
      {"..", kBase, "http://a/b/"},
      {"../g", kBase, "http://a/b/g"},
      {"../..", kBase, "http://a/"},
      {"../../g", kBase, "http://a/g"},
      {"../../../g", kBase, "http://a/g"},
      {"/./g", kBase, "http://a/g"},
      {"/../g", kBase, "http://a/g"},
      {"g.", kBase, "http://a/b/c/g."},
      {"..g", kBase, "http://a/b/c/..g"},
      {"./g/.", kBase, "http://a/b/c/g/"},
      {"g/../h", kBase, "http://a/b/c/h"},
      {"g?y/./x", kBase, "http://a/b/c/g?y/./x"},
      {"https://other/x/../y?z#f", kBase, "https://other/y?z"},
      // Only "//" after the scheme starts another host.
      {"http:g", kBase, "http://a/b/c/g"},
      {"HTTP:/g?x=1", kBase, "http://a/g?x=1"},
      {"http://g/h", kBase, "http://g/h"},
      {"https:g", kBase, "https:g"},
      {"https:foo", "https://vk.com/a", "https://vk.com/foo"},
      {"page", "http://vk.com", "http://vk.com/page"},
      {"?q=1", "http://vk.com", "http://vk.com?q=1"},
      {"page?to=http:foo", "http://vk.com/a/", "http://vk.com/a/page?to=http:foo"},
      {"file:///etc/passwd", kBase, "file:///etc/passwd"},
      {"javascript:alert(1)", kBase, "javascript:alert(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.location) + " from " + std::string(c.from));
    // A location with another scheme, such as "file:" or "javascript:", is expected back as it is.
    // Resolving says nothing about whether an address may be opened; that answer comes from the
    // checks tested above.
    EXPECT_EQ(ResolveRedirect(c.location, c.from), c.resolved);
  }
}

}  // namespace
}  // namespace kloverta
