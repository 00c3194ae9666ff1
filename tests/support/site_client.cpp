/*
 * Talks to the fixture site over plain blocking sockets, one new connection for each request. The
 * public methods turn their arguments into a control request, Ask wraps it as a POST under
 * /_site/, and Exchange sends it and returns the body of the answer. Numbers and lists are parsed
 * from that text. A failed exchange gives an empty string, so callers can't tell it from an empty
 * answer. The constructor has to run first, since it finds the port and, on Windows, starts
 * Winsock, which ClosedPort needs too.
 */
#include "tests/support/site_client.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kloverta::fixture {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using SocketLength = int;
void CloseSocket(Socket socket) { closesocket(socket); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using SocketLength = socklen_t;
void CloseSocket(Socket socket) { close(socket); }
#endif

// Percent-encodes a query value so that its own ?, & and = don't split the control request: "/a
// b?c=1" becomes "/a%20b%3Fc%3D1". The loop takes unsigned bytes because isalnum is undefined for
// negative values and the shift has to give an index from 0 to 15.
std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// send may accept only part of the bytes, so the loop goes on from where it stopped; zero or an
// error ends it as a failure.
bool SendAll(Socket socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const int put = send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (put <= 0) return false;
    sent += put;
  }
  return true;
}

// These words go into the hold request unescaped, so they must keep to characters that need no
// escaping.
const char* HowOf(SiteClient::Holding holding) {
  switch (holding) {
    case SiteClient::Holding::kTrickleForever: return "trickle";
    case SiteClient::Holding::kStallAfterHeaders: return "stall-after-headers";
    case SiteClient::Holding::kNeverAnswer: return "never-answer";
    case SiteClient::Holding::kFinishLate: return "finish-late";
    case SiteClient::Holding::kSlowButSteady: return "slow";
  }
  return "";
}

}  // namespace

std::string PathOf(const std::string& target) {
  const std::size_t scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  const std::size_t slash = target.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

SiteClient::SiteClient() {
  const char* port = std::getenv("KLOVERTA_SITE_PORT");
  port_ = port != nullptr ? std::atoi(port) : 0;
  bool sockets = true;
#ifdef _WIN32
  WSADATA data;
  sockets = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
  // atoi gives 0 for text that is not a number, so a malformed port ends the program just as a
  // missing one does.
  if (port_ <= 0 || !sockets) {
    std::fprintf(stderr, "no fixture site: run this under tests/fixture/run.py --site\n");
    std::exit(2);
  }
}

std::string SiteClient::Direct(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string SiteClient::ViaProxy(const std::string& path) { return "http://vk.com" + path; }

int SiteClient::ClosedPort() {
  // Bound and never listening, for as long as the program runs: a connection
  // to it is refused, and no other program (a test running beside this one)
  // can be given the port in the meantime.
  static const int port = [] {
    const Socket held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketLength length = sizeof address;
    // sin_port is still 0, so bind lets the system pick a free port and getsockname reads back
    // which one it was.
    bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(held, reinterpret_cast<sockaddr*>(&address), &length);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

void SiteClient::Get(const std::string& path) { Exchange("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"); }

std::string SiteClient::Ask(const std::string& request, const std::string& body) {
  return Exchange("POST /_site/" + request +
                  " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string SiteClient::Exchange(const std::string& request) {
  const Socket site = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (site == kNoSocket) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port_));
  std::string answer;
  if (connect(site, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && SendAll(site, request)) {
    char buffer[4096];
    // The end of the answer is the site closing the connection, which is why requests are sent as
    // HTTP/1.0. Until then this blocks, so a Get of a held page returns only once it is let go.
    for (int got; (got = recv(site, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, got);
  }
  CloseSocket(site);
  // The status line is dropped with the headers, so an error page's body comes back like any
  // other.
  const std::size_t head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

void SiteClient::Serve(const std::string& path, const std::string& body, const std::string& extra_headers,
                       const std::string& status) {
  // Only the body travels as the POST's content, counted by Content-Length, so it may hold any
  // bytes; the rest has to be escaped into the query.
  Ask("serve?path=" + Escaped(path) + "&status=" + Escaped(status) + "&headers=" + Escaped(extra_headers), body);
}

void SiteClient::Drop(const std::string& path) { Ask("drop?path=" + Escaped(path)); }

void SiteClient::Hold(const std::string& path, Holding holding, const std::string& body, int late_ms) {
  Ask("hold?path=" + Escaped(path) + "&how=" + HowOf(holding) + "&late_ms=" + std::to_string(late_ms), body);
}

// An empty answer reads as 0, so a failed request looks like no held connections.
int SiteClient::HeldConnections() { return std::atoi(Ask("held").c_str()); }

void SiteClient::ReleaseHeld() { Ask("release"); }

void SiteClient::Hostile(const std::string& path, const std::string& kind, const std::string& to) {
  Ask("hostile?path=" + Escaped(path) + "&kind=" + Escaped(kind) + "&to=" + Escaped(to));
}

double SiteClient::Clock() { return std::atof(Ask("clock").c_str()); }

std::string SiteClient::Ended(const std::string& path) { return Ask("ended?path=" + Escaped(path)); }

long long SiteClient::Streamed(const std::string& path) {
  return std::atoll(Ask("streamed?path=" + Escaped(path)).c_str());
}

std::vector<std::string> SiteClient::Targets() {
  std::vector<std::string> targets;
  const std::string lines = Ask("targets");
  // Each target must end in a newline; text after the last one is left out. "/a\n/b\n" gives "/a"
  // and "/b".
  for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    targets.push_back(lines.substr(start, end - start));
  }
  return targets;
}

std::string SiteClient::HeaderOfLast(const std::string& path, const std::string& name) {
  return Ask("header?path=" + Escaped(path) + "&name=" + Escaped(name));
}

}  // namespace kloverta::fixture
