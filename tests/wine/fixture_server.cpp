#include "tests/wine/fixture_server.h"

#include <ws2tcpip.h>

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
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (thread_.joinable()) thread_.join();
  WSACleanup();
}

void FixtureServer::Serve(const std::string& path, const std::string& body, const std::string& extra_headers) {
  std::lock_guard lock(mutex_);
  pages_[path] = {body, extra_headers};
}

void FixtureServer::Drop(const std::string& path) {
  std::lock_guard lock(mutex_);
  dropped_[path] = true;
}

std::vector<std::string> FixtureServer::Targets() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> targets;
  for (const Request& request : requests_) targets.push_back(request.target);
  return targets;
}

std::string FixtureServer::HeaderOfLast(const std::string& path, const std::string& name) {
  std::lock_guard lock(mutex_);
  for (auto request = requests_.rbegin(); request != requests_.rend(); ++request) {
    if (PathOf(request->target) != path) continue;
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
    Answer(client);
    closesocket(client);
  }
}

void FixtureServer::Answer(SOCKET client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    request.append(buffer, got);
  }
  const std::size_t first = request.find(' ');
  const std::size_t second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  const std::string target = request.substr(first + 1, second - first - 1);
  const std::string path = PathOf(target);

  std::string status = "404 Not Found";
  std::string body = "not here";
  std::string extra_headers;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({target, request.substr(0, request.find("\r\n\r\n") + 2)});
    if (dropped_.count(path) != 0) return;
    if (const auto page = pages_.find(path); page != pages_.end()) {
      status = "200 OK";
      body = page->second.body;
      extra_headers = page->second.extra_headers;
    }
  }
  const std::string reply = "HTTP/1.1 " + status + "\r\n" + extra_headers + "Content-Type: text/html\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                            body;
  for (std::size_t sent = 0; sent < reply.size();) {
    const int put = send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (put <= 0) return;
    sent += put;
  }
  shutdown(client, SD_SEND);
}

}  // namespace kloverta::wine_test
