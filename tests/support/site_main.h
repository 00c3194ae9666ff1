// The main() of a test program that runs beside the fixture site.
#pragma once

#include <functional>

namespace kloverta::testing {

// Reads gtest's options, starts the site (FixtureSite::Start) unless the
// tests are only being listed, lets `prepare` set up what the program's
// tests need besides (it may take its own options from argc and argv), and
// runs the tests.
int RunTestsBesideTheSite(int argc, char** argv, const std::function<void(int& argc, char**& argv)>& prepare = {});

}  // namespace kloverta::testing
