// The fixture site of a test program, started around it by
// tests/fixture/run.py --site, which also gives it a folder of its own.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/site_client.h"

namespace kloverta::testing {

using fixture::PathOf;
using fixture::SiteClient;

class FixtureSite {
 public:
  // Finds the site and the folder in the environment (the launcher has
  // pointed the proxy variables at the site, with 127.0.0.1 itself reached
  // directly) and keeps the engine's data in the folder. Must run before
  // any view or download; ends the program when there is no site.
  static void Start();

  // The site's client, for its control requests.
  static SiteClient& Client();

  // "http://127.0.0.1:PORT" + path.
  static std::string Direct(const std::string& path) { return Client().Direct(path); }
  // "http://vk.com" + path, reached only through the fixture's proxy.
  static std::string ViaProxy(const std::string& path) { return SiteClient::ViaProxy(path); }
  // A port on 127.0.0.1 where nothing listens.
  static int ClosedPort() { return SiteClient::ClosedPort(); }
  // Asks for an address of the site and ignores the answer (used to release held pages).
  static void Touch(const std::string& address) { Client().Get(PathOf(address)); }

  // A folder of this test program, removed by the launcher at the end.
  static const std::filesystem::path& Folder();
};

// The whole contents of a file; "" when it does not open.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace kloverta::testing
