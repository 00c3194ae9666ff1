# The 32-bit Windows program, built from this same tree as a build of its
# own (mingw-w64, cmake/mingw-i686.cmake) in ${CMAKE_BINARY_DIR}/windows,
# and its tests run under Wine as one test of this build, side by side.
include_guard(GLOBAL)

find_program(KLOVERTA_MINGW_CXX_FOUND NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++)
find_program(KLOVERTA_WINE wine)
find_program(KLOVERTA_XVFB Xvfb)
if(NOT KLOVERTA_MINGW_CXX_FOUND OR NOT KLOVERTA_WINE OR NOT KLOVERTA_XVFB)
  message(STATUS "Windows build skipped: needs i686-w64-mingw32-g++, wine and Xvfb (tools/install-deps.sh)")
  return()
endif()

include(ExternalProject)
set(KLOVERTA_WINDOWS_BUILD ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KLOVERTA_WINDOWS_BUILD}
  PREFIX ${CMAKE_BINARY_DIR}/windows-project
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DBUILD_TESTING=${BUILD_TESTING}
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE TRUE
  USES_TERMINAL_BUILD TRUE)

if(BUILD_TESTING)
  # One X display for the whole suite (the tests' launcher); the Wine prefix
  # is prepared first (slow the first time), outside the time of any single test.
  # Its tests run side by side, KLOVERTA_WINDOWS_SUITE_JOBS at once; those
  # that must be alone, or share something, say so themselves.
  set(KLOVERTA_WINDOWS_SUITE_JOBS 4 CACHE STRING "How many tests of the Windows suite run at once")
  add_test(NAME windows_suite
           COMMAND ${KLOVERTA_E2E_PYTHON} ${PROJECT_SOURCE_DIR}/tests/fixture/run.py --display --screen 1024x768 --
                   /bin/bash ${PROJECT_SOURCE_DIR}/cmake/windows-suite.sh
                   ${KLOVERTA_WINDOWS_BUILD} ${CMAKE_CTEST_COMMAND} --parallel ${KLOVERTA_WINDOWS_SUITE_JOBS})
  # The longest entry: started first, so that the rest runs beside it. It
  # counts as one job: most of its time it waits on Wine and on its site, and
  # an entry that asks for more jobs than are free is held back to the end.
  set_tests_properties(windows_suite PROPERTIES TIMEOUT 3600 COST 1000)
endif()
