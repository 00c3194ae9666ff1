/*
 * Runs a loopback HTTP server whose replies come from tables the test fills in. One thread accepts
 * connections and answers ordinary requests itself, one after another, while a request for a held
 * path moves to a detached thread so that it cannot block the rest. The tables and the request log
 * are shared between the test and the accepting thread under one mutex; the release and connection
 * counters are atomics instead. A path must be registered before the client asks for it, or the
 * reply is a 404.
 */
#include "tests/wine/fixture_server.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace kloverta::wine_test {

std::string PathOf(const std::string& target) {
  const std::size_t scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  const std::size_t slash = target.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

FixtureServer::FixtureServer() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one, for port().
  address.sin_port = 0;
  int length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { AcceptLoop(); });
}

FixtureServer::~FixtureServer() {
  if (listener_ != INVALID_SOCKET) {
    // Closing the listener makes the pending accept fail, which ends AcceptLoop; without it the
    // join below would wait forever.
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (thread_.joinable()) thread_.join();
  WSACleanup();
}

void FixtureServer::Serve(const std::string& path, const std::string& body, const std::string& extra_headers,
                          const std::string& status) {
  std::lock_guard lock(mutex_);
  pages_[path] = {body, extra_headers, status};
}

void FixtureServer::Hold(const std::string& path, Holding holding, const std::string& body, int late_ms) {
  std::lock_guard lock(mutex_);
  held_[path] = {holding, body, late_ms};
}

void FixtureServer::Drop(const std::string& path) {
  std::lock_guard lock(mutex_);
  dropped_[path] = true;
}

// Each held connection remembers the counter's value from its handover, so one increment ends all
// earlier ones, while a connection accepted afterwards is held anew.
void FixtureServer::ReleaseHeld() { ++released_; }

std::vector<std::string> FixtureServer::Targets() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> targets;
  for (const Request& request : requests_) targets.push_back(request.target);
  return targets;
}

std::string FixtureServer::HeaderOfLast(const std::string& path, const std::string& name) {
  std::lock_guard lock(mutex_);
  // Walks backwards so that the newest request for the path decides, even if it lacks the header
  // and an older one has it.
  for (auto request = requests_.rbegin(); request != requests_.rend(); ++request) {
    if (PathOf(request->target) != path) continue;
    // The leading line break ties the match to the start of a header line, so "Host" cannot match
    // inside "X-Host". The match is case-sensitive and expects one space after the colon.
    const std::string key = "\r\n" + name + ": ";
    const std::size_t start = request->head.find(key);
    if (start == std::string::npos) return {};
    const std::size_t value = start + key.size();
    return request->head.substr(value, request->head.find("\r\n", value) - value);
  }
  return {};
}

void FixtureServer::AcceptLoop() {
  for (;;) {
    const SOCKET listener = listener_;
    if (listener == INVALID_SOCKET) return;
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    // False from Answer leaves the socket to be closed here; true means a held thread now owns it.
    if (!Answer(client)) closesocket(client);
  }
}

namespace {

bool SendAll(SOCKET client, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from where it stopped.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const int put = send(client, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (put <= 0) return false;
    sent += put;
  }
  return true;
}

// Waits up to `ms` for the client to close its end, or for `released` to
// differ from `generation`; true when either happened.
bool ClientLeft(SOCKET client, int ms, const std::atomic<int>& released, int generation) {
  constexpr int kSliceMs = 50;
  for (int waited = 0; waited < ms; waited += kSliceMs) {
    if (released != generation) return true;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    // Short slices let a release be noticed within about 50 ms. The last one is cut to fit: 120 ms
    // becomes 50, 50 and 20.
    const int slice = std::min(kSliceMs, ms - waited);
    timeval wait{0, slice * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
      char byte;
      // A readable socket that yields no byte was closed or reset by the client; a byte that does
      // arrive is discarded and the wait goes on.
      if (recv(client, &byte, 1, 0) <= 0) return true;
    }
  }
  return false;
}

// However the test goes, a held connection ends some time.
constexpr int kHoldAtMostMs = 10 * 60 * 1000;
constexpr const char* kHeldHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n";

}  // namespace

bool FixtureServer::Answer(SOCKET client) {
  std::string request;
  char buffer[4096];
  // The head may arrive in several pieces, so it is collected until the blank line that ends it.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    request.append(buffer, got);
  }
  const std::size_t first = request.find(' ');
  const std::size_t second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const std::string target = request.substr(first + 1, second - first - 1);
  const std::string path = PathOf(target);

  std::string status = "404 Not Found";
  std::string body = "not here";
  std::string extra_headers;
  {
    std::lock_guard lock(mutex_);
    // Logged before any table lookup, so dropped and held requests show up in Targets() too. The +
    // 2 keeps the line break of the last header, which HeaderOfLast needs to find where its value
    // ends.
    requests_.push_back({target, request.substr(0, request.find("\r\n\r\n") + 2)});
    // Drop wins over Hold, and Hold over Serve, when a path is in several tables.
    if (dropped_.count(path) != 0) return false;
    if (const auto held = held_.find(path); held != held_.end()) {
      // Counted before the thread starts, so the connection is never missing from
      // HeldConnections() while its thread is still starting up.
      ++held_connections_;
      // The entry is copied because the map may change once the lock is gone. The generation is
      // read here, not in the thread, so a release that comes before the thread runs still ends
      // this connection.
      std::thread([this, client, held = held->second, generation = released_.load()] {
        ServeHeld(client, held, generation);
        closesocket(client);
        --held_connections_;
      }).detach();
      return true;
    }
    if (const auto page = pages_.find(path); page != pages_.end()) {
      status = page->second.status;
      body = page->second.body;
      extra_headers = page->second.extra_headers;
    }
  }
  const std::string reply = "HTTP/1.1 " + status + "\r\n" + extra_headers +
                            "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  if (SendAll(client, reply)) shutdown(client, SD_SEND);
  return false;
}

void FixtureServer::ServeHeld(SOCKET client, const Held& held, int generation) {
  const auto left = [&](int ms) { return ClientLeft(client, ms, released_, generation); };
  switch (held.holding) {
    case Holding::kNeverAnswer:
      left(kHoldAtMostMs);
      return;
    case Holding::kStallAfterHeaders:
      // Announces 1000 bytes and sends none, so the client keeps waiting for a body.
      if (SendAll(client, std::string(kHeldHead) + "Content-Length: 1000\r\n\r\n")) left(kHoldAtMostMs);
      return;
    case Holding::kTrickleForever:
      // No announced length: the page ends only when the connection does.
      if (!SendAll(client, std::string(kHeldHead) + "Connection: close\r\n\r\n<html>")) return;
      // Fast enough to fill at once the first 2 KiB that URL Moniker reads
      // before it reports any data, far from ever reaching the size cap.
      for (int ms = 0; ms < kHoldAtMostMs && !left(250); ms += 250) {
        // Over the full ten minutes this makes 2400 rounds of 512 bytes, 1,228,800 in all.
        if (!SendAll(client, std::string(512, 'x'))) return;
      }
      return;
    case Holding::kSlowButSteady:
      if (!SendAll(client, std::string(kHeldHead) + "Connection: close\r\n\r\n")) return;
      // substr shortens the last piece: a body of 1200 bytes goes out as 512, 512 and 176.
      for (std::size_t sent = 0; sent < held.body.size(); sent += 512) {
        if (left(250) || !SendAll(client, held.body.substr(sent, 512))) return;
      }
      shutdown(client, SD_SEND);
      // The end of the body is already signalled; this gives the client up to five seconds to
      // close first.
      left(5000);
      return;
    case Holding::kFinishLate:
      if (!SendAll(client, std::string(kHeldHead) + "Connection: close\r\n\r\n")) return;
      // A client that left or a release during the delay means the body is not sent at all.
      if (left(held.late_ms)) return;
      if (SendAll(client, held.body)) shutdown(client, SD_SEND);
      left(5000);
      return;
  }
}

}  // namespace kloverta::wine_test
