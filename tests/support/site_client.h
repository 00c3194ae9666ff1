// The one client of the fixture site (tests/fixture, started around the test
// program by run.py --site), for the tests on Linux and under Wine: they set
// its pages and read its log through its control requests.
// The site answers both origin-form and absolute-form (proxy) requests and
// never connects anywhere itself; the launcher points http_proxy at it, so
// every address, whatever its host, ends there.
#pragma once

#include <string>
#include <vector>

namespace kloverta::fixture {

class SiteClient {
 public:
  // Finds the site's port in KLOVERTA_SITE_PORT; ends the program without it.
  SiteClient();
  SiteClient(const SiteClient&) = delete;
  SiteClient& operator=(const SiteClient&) = delete;

  int port() const { return port_; }

  // "http://127.0.0.1:PORT" + path.
  std::string Direct(const std::string& path) const;
  // "http://vk.com" + path, reached only through the fixture's proxy.
  static std::string ViaProxy(const std::string& path);
  // A port on 127.0.0.1 where nothing listens.
  static int ClosedPort();
  // Asks the site for a path and ignores the answer (used to release held pages).
  void Get(const std::string& path);

  // The body served for a path (the part of the target from the first '/'
  // after the host, query included). Unknown paths get 404; a path mapped
  // with Drop() gets its connection closed with no answer.
  void Serve(const std::string& path, const std::string& body, const std::string& extra_headers = "",
             const std::string& status = "200 OK");
  void Drop(const std::string& path);

  // Answers that hold the client, until it lets go or ReleaseHeld().
  enum class Holding {
    kTrickleForever,     // headers, then 512 bytes every quarter second, without end
    kStallAfterHeaders,  // headers, then nothing
    kNeverAnswer,        // reads the request and says nothing
    kFinishLate,         // headers, nothing for `late_ms`, then the body, ended by closing
    kSlowButSteady,      // headers, then the body 512 bytes every quarter second, ended by closing
  };
  void Hold(const std::string& path, Holding holding, const std::string& body = "", int late_ms = 0);
  // Held connections that have not yet ended.
  int HeldConnections();
  // Lets go of every connection held so far.
  void ReleaseHeld();

  // A hostile answer (tests/fixture/hostile.py) for a path: "gzip-bomb",
  // "big-announced", "big-unannounced", "endless", "endless-chunked",
  // "trickle", or "redirect-chunked" to `to`.
  void Hostile(const std::string& path, const std::string& kind, const std::string& to = "");
  // The site's clock, in seconds.
  double Clock();
  // When the last hostile answer for `path` ended, on the site's clock, and
  // how ("T SENT REASON"); "" while none has.
  std::string Ended(const std::string& path);
  // The bytes the hostile answer for `path` has sent so far.
  long long Streamed(const std::string& path);

  // The request targets seen so far, as they arrived on the wire.
  std::vector<std::string> Targets();
  // The value of a header in the last request for `path`; "" when none.
  std::string HeaderOfLast(const std::string& path, const std::string& name);

 private:
  // The body of the site's answer to a control request; "" when it fails.
  std::string Ask(const std::string& request, const std::string& body = "");
  // The body of the site's answer to one request, sent as it is.
  std::string Exchange(const std::string& request);

  int port_ = 0;
};

// The path part of a request target: "http://host/p?q" and "/p?q" both give "/p?q".
std::string PathOf(const std::string& target);

}  // namespace kloverta::fixture
