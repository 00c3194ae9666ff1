#include "tests/webkit/fixture_site.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef KLOVERTA_FIXTURE_SERVER
#error "KLOVERTA_FIXTURE_SERVER must name fixture_server.py"
#endif

extern char** environ;

namespace kloverta::testing {

namespace {

pid_t server_pid = -1;
int server_stdin = -1;
int server_port = 0;
std::filesystem::path folder;

int ReadPort(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return std::atoi(line.c_str());
}

}  // namespace

void FixtureSite::Start() {
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_server[1]);
  posix_spawn_file_actions_addclose(&actions, from_server[0]);
  char python[] = "python3";
  char script[] = KLOVERTA_FIXTURE_SERVER;
  char* argv[] = {python, script, nullptr};
  if (posix_spawnp(&server_pid, python, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_server[0]);
  ::close(from_server[1]);
  server_stdin = to_server[1];
  server_port = ReadPort(from_server[0]);
  ::close(from_server[0]);
  if (server_port <= 0) throw std::runtime_error("fixture server did not start");

  char folder_template[] = "/tmp/kloverta-webkit-test-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) throw std::runtime_error("mkdtemp");
  folder = folder_template;
  // The engine keeps its data under the user's folders: these tests' own.
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_port);
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::unsetenv("HTTP_PROXY");
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"}) ::unsetenv(name);
  ::setenv("no_proxy", "127.0.0.1", 1);
}

void FixtureSite::Stop() {
  if (server_stdin >= 0) ::close(server_stdin);
  if (server_pid > 0) {
    ::kill(server_pid, SIGTERM);
    ::waitpid(server_pid, nullptr, 0);
  }
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

std::string FixtureSite::Direct(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server_port) + path;
}

std::string FixtureSite::ViaProxy(const std::string& path) { return "http://vk.com" + path; }

int FixtureSite::ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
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
