// The one rule of what a page fetch takes, for the first address and for
// every redirect, as one table that the Linux and the Windows fetch tests
// both run: the same address is fetched, or refused, on either platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "finder/web_address.h"
#include "tests/support/site_client.h"

namespace kloverta::fixture {

struct AddressRuleCase {
  const char* name;
  std::string address;
  bool fetched;
  std::string contents;  // what the kept file holds, when fetched
};

// A path on the site whose address, `origin` + path, is exactly `length`
// characters long.
inline std::string PaddedPath(const std::string& origin, std::size_t length) {
  const std::string head = "/rule/padded?pad=";
  return head + std::string(length - origin.size() - head.size(), 'a');
}

// Serves every page the rows could reach, so that only the rule keeps a
// fetch away, and gives the rows for addresses under `origin` (the site's
// own address, or a name its proxy answers for).
inline std::vector<AddressRuleCase> ServeAddressRuleCases(SiteClient& site, const std::string& origin) {
  for (const std::size_t length :
       {kMaxWebAddressLength, kMaxWebAddressLength + 1, kMaxLocationLength, kMaxLocationLength + 1}) {
    site.Serve(PaddedPath(origin, length), "padded");
  }
  site.Serve("/rule/same-host", "same-host");
  site.Serve("/rooted", "rooted");
  // Whichever way a library would send it.
  site.Serve("/rule/back\\slash", "backslash");
  site.Serve("/rule/back/slash", "backslash");
  const auto redirect = [&](const std::string& from, const std::string& to) {
    site.Serve(from, "<html>moved</html>", "Location: " + to + "\r\n", "302 Found");
    return origin + from;
  };
  const std::string at_cap = origin + PaddedPath(origin, kMaxWebAddressLength);
  const std::string over_cap = origin + PaddedPath(origin, kMaxWebAddressLength + 1);
  const std::string longest = PaddedPath(origin, kMaxLocationLength);
  return {
      {"AtTheCap", at_cap, true, "padded"},
      // Taken by the rule; with no host to ask, no page.
      {"SchemeWithoutSlashes", "http:rule/same-host", false, ""},
      {"OneOverTheCap", over_cap, false, ""},
      // Taken, and named as a browser names it: a path on this host.
      {"RedirectToASchemeWithoutSlashes", redirect("/rule/to-scheme-only", "http:same-host"), true, "same-host"},
      {"RedirectToAPathAfterTheScheme", redirect("/rule/to-rooted", "HTTP:/rooted"), true, "rooted"},
      {"RedirectToTheLongestLocation", redirect("/rule/to-longest", origin + longest), true, "padded"},
      {"RedirectToALongRelativeAddress",
       redirect("/rule/to-relative", "../rule/./" + longest.substr(std::string("/rule/").size())), true, "padded"},
      {"RedirectOneOverTheLongestLocation",
       redirect("/rule/over-longest", origin + PaddedPath(origin, kMaxLocationLength + 1)), false, ""},
      // Longer than a Location may be, before the address rule is asked.
      {"RedirectToAnAddressAtTheCap", redirect("/rule/to-cap", at_cap), false, ""},
      {"RedirectOneOverTheCap", redirect("/rule/over-cap", over_cap), false, ""},
      {"RedirectToATab", redirect("/rule/to-tab", origin + "/rule/same\thost"), false, ""},
      {"RedirectToABackslash", redirect("/rule/to-backslash", origin + "/rule/back\\slash"), false, ""},
  };
}

}  // namespace kloverta::fixture
