// The fixture site of these tests: tests/webkit/fixture_server.py on
// 127.0.0.1, run for the whole test program, and a private folder for files.
#pragma once

#include <filesystem>
#include <string>

namespace kloverta::testing {

class FixtureSite {
 public:
  // Starts the server and points the proxy variables at it, with 127.0.0.1
  // itself reached directly. Must run before any view or download.
  static void Start();
  static void Stop();

  // "http://127.0.0.1:PORT" + path.
  static std::string Direct(const std::string& path);
  // "http://vk.com" + path, reached only through the fixture's proxy.
  static std::string ViaProxy(const std::string& path);
  // A port on 127.0.0.1 where nothing listens.
  static int ClosedPort();
  // Asks for an address and ignores the answer (used to release held pages).
  static void Touch(const std::string& address);

  // A folder of this test program, removed at the end.
  static const std::filesystem::path& Folder();
};

// The whole contents of a file; "" when it does not open.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace kloverta::testing
