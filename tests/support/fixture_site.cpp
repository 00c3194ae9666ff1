/*
 * Gives tests the folder named by KLOVERTA_TEST_FOLDER and one shared SiteClient; Start must run
 * first, as the folder path is empty until then.
 */
#include "tests/support/fixture_site.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kloverta::testing {

namespace {

std::filesystem::path folder;

// An unset variable reads as empty, so Start exits on either.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

void FixtureSite::Start() {
  folder = Environment("KLOVERTA_TEST_FOLDER");
  if (folder.empty()) {
    std::fprintf(stderr, "no fixture site: run this under tests/fixture/run.py --site\n");
    std::exit(2);
  }
  Client();
#ifndef _WIN32
  // The engine keeps its data under the user's folders: these tests' own.
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
#endif
}

SiteClient& FixtureSite::Client() {
  // Built on the first call and never deleted, so static destructors can still use it.
  static SiteClient* const client = new SiteClient;
  return *client;
}

const std::filesystem::path& FixtureSite::Folder() { return folder; }

// Binary mode keeps line ends unchanged on Windows; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kloverta::testing
