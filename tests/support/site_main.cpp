#include "tests/support/site_main.h"

#include <gtest/gtest.h>

#include "tests/support/fixture_site.h"

namespace kloverta::testing {

int RunTestsBesideTheSite(int argc, char** argv, const std::function<void(int& argc, char**& argv)>& prepare) {
  ::testing::InitGoogleTest(&argc, argv);
  // CMake lists the tests without the launcher, so without a site.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  FixtureSite::Start();
  if (prepare) prepare(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace kloverta::testing
