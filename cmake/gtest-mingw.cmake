# GoogleTest for the target, compiled from the sources that Debian's
# libgtest-dev ships, as part of the cross build. find_package(GTest) then
# finds these targets through a configuration file that only names them.
include_guard(GLOBAL)

set(KLOVERTA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
if(NOT EXISTS ${KLOVERTA_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${KLOVERTA_GTEST_SOURCE} (install libgtest-dev)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KLOVERTA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(lib gtest gtest_main gmock gmock_main)
  if(TARGET ${lib} AND NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

set(config_dir ${CMAKE_BINARY_DIR}/gtest-config)
file(WRITE ${config_dir}/GTestConfig.cmake
  "# The GoogleTest targets are part of this build (see cmake/gtest-mingw.cmake).\n"
  "set(GTest_FOUND TRUE)\n")
file(WRITE ${config_dir}/GTestConfigVersion.cmake
  "set(PACKAGE_VERSION 1.12.1)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(GTest_DIR ${config_dir} CACHE PATH "GoogleTest of the cross build" FORCE)
