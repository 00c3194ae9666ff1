/*
 * Reads the site's port and folder from the environment and turns them into the addresses and
 * paths the tests use. Start fills the two variables that Direct and Folder read, so it has to run
 * before them; ViaProxy, ClosedPort and Touch do not use them.
 */
#include "tests/webkit/fixture_site.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kloverta::testing {

namespace {

int server_port = 0;
std::filesystem::path folder;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

void FixtureSite::Start() {
  // atoi gives 0 for empty or non-numeric text, so a missing port is caught by the check below.
  server_port = std::atoi(Environment("KLOVERTA_SITE_PORT").c_str());
  folder = Environment("KLOVERTA_TEST_FOLDER");
  if (server_port <= 0 || folder.empty()) {
    std::fprintf(stderr, "no fixture site: run this under tests/fixture/run.py --site\n");
    std::exit(2);
  }
  // The engine keeps its data under the user's folders: these tests' own.
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
}

std::string FixtureSite::Direct(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server_port) + path;
}

std::string FixtureSite::ViaProxy(const std::string& path) { return "http://vk.com" + path; }

int FixtureSite::ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system pick a free one, which getsockname reads back. The socket is
  // never made to listen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

void FixtureSite::Touch(const std::string& address) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // The asterisk turns the proxy off for every host, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Claiming the full size discards the body, which curl would otherwise write to stdout.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

const std::filesystem::path& FixtureSite::Folder() { return folder; }

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kloverta::testing
