#include "finder/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kloverta {
namespace {

// An http address of exactly `length` characters.
std::string HttpAddressOfLength(std::size_t length) {
  const std::string head = "http://cs1.vk.me/u1/video/";
  return head + std::string(length - head.size(), 'a');
}

struct WebAddressCase {
  std::string name;
  std::string address;
  bool web;
};

void PrintTo(const WebAddressCase& c, std::ostream* os) { *os << c.name; }

class WebAddressTest : public ::testing::TestWithParam<WebAddressCase> {};

TEST_P(WebAddressTest, OnlyHttpAndHttpsUpToTheCap) {
  EXPECT_EQ(IsWebAddress(GetParam().address), GetParam().web) << GetParam().address.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WebAddressTest,
    ::testing::Values(
        WebAddressCase{"Http", "http://cs1.vk.me/u1/video/abcdef0123.720.mp4", true},
        WebAddressCase{"Https", "https://", true}, WebAddressCase{"UpperCase", "HTTP://cs1.vk.me/x.mp4", true},
        WebAddressCase{"MixedCase", "hTtPs://cs1.vk.me/x.mp4", true}, WebAddressCase{"SchemeAlone", "http:", true},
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

INSTANTIATE_TEST_SUITE_P(Length, WebAddressTest,
                         ::testing::Values(WebAddressCase{"AtTheCap", HttpAddressOfLength(kMaxWebAddressLength), true},
                                           WebAddressCase{"OneOverTheCap",
                                                          HttpAddressOfLength(kMaxWebAddressLength + 1), false},
                                           WebAddressCase{"FarOverTheCap", HttpAddressOfLength(1 << 20), false}));

}  // namespace
}  // namespace kloverta
