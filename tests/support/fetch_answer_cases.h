// The one rule of what a page fetch makes of the server's answers
// (browser/fetch_chain.h), as one table that the Linux and the Windows fetch
// tests both run: the same answer gives the same page, or none, on either
// platform.
#pragma once

#include <string>
#include <vector>

#include "browser/fetch_limits.h"
#include "tests/support/site_client.h"

namespace kloverta::fixture {

struct FetchAnswerCase {
  const char* name;
  std::string address;
  bool kept;
  std::string contents;  // what the kept file holds
  // How often the site is asked for `counted`, when it is not "".
  std::string counted = {};
  int requests = 0;
};

// What the site sends to a fetch it refuses: the scan would find a video in
// it, so a fetch that kept it would show.
inline const std::string kRefusedBody = "<html>playerContainerHTML vtag no_flv</html>";

// A chain of `redirects` redirects under `folder`, then the page; its first
// address.
inline std::string ServeChain(SiteClient& site, const std::string& origin, const std::string& folder, int redirects) {
  for (int hop = 0; hop < redirects; ++hop) {
    site.Serve(folder + std::to_string(hop), "", "Location: " + folder + std::to_string(hop + 1) + "\r\n", "302 Found");
  }
  site.Serve(folder + std::to_string(redirects), "end of the chain");
  return origin + folder + "0";
}

// Serves the answers under /answer/ and gives the rows for addresses under
// `origin` (the site's own address, or a name its proxy answers for).
inline std::vector<FetchAnswerCase> ServeFetchAnswerCases(SiteClient& site, const std::string& origin) {
  const auto answer = [&](const std::string& name, const std::string& status, const std::string& body,
                          const std::string& headers = "") {
    site.Serve("/answer/" + name, body, headers, status);
    return origin + "/answer/" + name;
  };
  std::vector<FetchAnswerCase> rows = {
      {"Ok", answer("ok", "200 OK", "the page"), true, "the page"},
      {"EmptyOk", answer("empty", "200 OK", ""), true, ""},
      {"NoContent", answer("no-content", "204 No Content", ""), true, ""},
      {"MultipleChoices", answer("300", "300 Multiple Choices", kRefusedBody), false, ""},
      {"NotModified", answer("304", "304 Not Modified", ""), false, ""},
      {"RedirectWithoutLocation", answer("302-bare", "302 Found", kRefusedBody), false, ""},
      {"RedirectWithAnEmptyLocation", answer("302-empty", "302 Found", kRefusedBody, "Location: \r\n"), false, ""},
      {"BadRequest", answer("400", "400 Bad Request", kRefusedBody), false, ""},
      {"ServerError", answer("500", "500 Internal Server Error", kRefusedBody), false, ""},
      // The bytes of "кот" in UTF-8, as a server may send them: sent on
      // percent-encoded, as the view sends them.
      {"RedirectToRawNonAsciiBytes",
       answer("to-raw", "302 Found", "", "Location: /answer/\xD0\xBA\xD0\xBE\xD1\x82\r\n"), true, "escaped",
       "/answer/%D0%BA%D0%BE%D1%82", 1},
      // ... which the address rule then refuses in a host.
      {"RedirectToRawNonAsciiHost",
       answer("to-raw-host", "302 Found", "", "Location: http://vk.\xD1\x81om/answer/ok\r\n"), false, ""},
      {"ChainAtTheRequestLimit", ServeChain(site, origin, "/answer/chain-at/", kMaxFetchRequests - 1), true,
       "end of the chain", "/answer/chain-at/" + std::to_string(kMaxFetchRequests - 1), 1},
      {"ChainOnePastTheRequestLimit", ServeChain(site, origin, "/answer/chain-past/", kMaxFetchRequests), false, "",
       "/answer/chain-past/" + std::to_string(kMaxFetchRequests), 0},
  };
  site.Serve("/answer/%D0%BA%D0%BE%D1%82", "escaped");
  for (const char* status :
       {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect", "308 Permanent Redirect"}) {
    const std::string code(status, 3);
    site.Serve("/answer/arrived-" + code, "arrived by " + code);
    rows.push_back({status, answer(code, status, "moved", "Location: arrived-" + code + "\r\n"), true,
                    "arrived by " + code, "/answer/arrived-" + code, 1});
  }
  return rows;
}

}  // namespace kloverta::fixture
