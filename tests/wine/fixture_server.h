// A small HTTP server on 127.0.0.1 for the tests of the Windows browser view
// and page fetch. It answers both origin-form and absolute-form (proxy)
// requests from its own table and never connects anywhere itself; the tests
// point http_proxy at it, so every address, whatever its host, ends here.
#pragma once

#include <winsock2.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kloverta::wine_test {

class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  bool ok() const { return listener_ != INVALID_SOCKET; }
  int port() const { return port_; }

  // The body served for a path (the part of the target from the first '/'
  // after the host, query included). Unknown paths get 404; a path mapped
  // with Drop() gets its connection closed with no answer.
  void Serve(const std::string& path, const std::string& body, const std::string& extra_headers = "");
  void Drop(const std::string& path);

  // The request targets seen so far, as they arrived on the wire.
  std::vector<std::string> Targets();
  // The value of a header in the last request for `path`; "" when none.
  std::string HeaderOfLast(const std::string& path, const std::string& name);

 private:
  void AcceptLoop();
  void Answer(SOCKET client);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  struct Page {
    std::string body;
    std::string extra_headers;
  };
  struct Request {
    std::string target;
    std::string head;
  };
  std::map<std::string, Page> pages_;
  std::map<std::string, bool> dropped_;
  std::vector<Request> requests_;
};

// The path part of a request target: "http://host/p?q" and "/p?q" both give "/p?q".
std::string PathOf(const std::string& target);

}  // namespace kloverta::wine_test
