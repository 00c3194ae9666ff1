// A small HTTP server on 127.0.0.1 for the tests of the Windows browser view
// and page fetch. It answers both origin-form and absolute-form (proxy)
// requests from its own table and never connects anywhere itself; the tests
// point http_proxy at it, so every address, whatever its host, ends here.
#pragma once

#include <winsock2.h>

#include <atomic>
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
  void Serve(const std::string& path, const std::string& body, const std::string& extra_headers = "",
             const std::string& status = "200 OK");
  void Drop(const std::string& path);

  // Servers that hold the client: each such connection is served on a
  // thread of its own until the client lets go.
  enum class Holding {
    kTrickleForever,     // headers, then 512 bytes every quarter second, without end
    kStallAfterHeaders,  // headers, then nothing
    kNeverAnswer,        // reads the request and says nothing
    kFinishLate,         // headers, nothing for `late_ms`, then the body, ended by closing
    kSlowButSteady,      // headers, then the body 512 bytes every quarter second, ended by closing
  };
  void Hold(const std::string& path, Holding holding, const std::string& body = "", int late_ms = 0);
  // Connections of Hold() paths whose thread has not yet ended.
  int HeldConnections() const { return held_connections_; }
  // Closes every connection held so far.
  void ReleaseHeld();

  // The request targets seen so far, as they arrived on the wire.
  std::vector<std::string> Targets();
  // The value of a header in the last request for `path`; "" when none.
  std::string HeaderOfLast(const std::string& path, const std::string& name);

 private:
  struct Held {
    Holding holding;
    std::string body;
    int late_ms;
  };
  void AcceptLoop();
  // Whether the connection was handed over to a thread of its own.
  bool Answer(SOCKET client);
  void ServeHeld(SOCKET client, const Held& held, int generation);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  struct Page {
    std::string body;
    std::string extra_headers;
    std::string status;
  };
  struct Request {
    std::string target;
    std::string head;
  };
  std::map<std::string, Page> pages_;
  std::map<std::string, bool> dropped_;
  std::map<std::string, Held> held_;
  std::atomic<int> held_connections_{0};
  std::atomic<int> released_{0};
  std::vector<Request> requests_;
};

// The path part of a request target: "http://host/p?q" and "/p?q" both give "/p?q".
std::string PathOf(const std::string& target);

}  // namespace kloverta::wine_test
