# Libraries of the Windows build that Debian ships only as sources for the
# target: libpng (from its source package, fetched with apt-get source) and
# GoogleTest (/usr/src/googletest). zlib is Debian's libz-mingw-w64-dev.
# Everything is built inside the build directory, once.
include_guard(GLOBAL)

set(KLOVERTA_MINGW_ROOT /usr/i686-w64-mingw32)
set(ZLIB_INCLUDE_DIR ${KLOVERTA_MINGW_ROOT}/include CACHE PATH "zlib headers for the target")
# The static archive, not the import library: the program carries no DLLs.
set(ZLIB_LIBRARY ${KLOVERTA_MINGW_ROOT}/lib/libz.a CACHE FILEPATH "zlib for the target")

include(${CMAKE_CURRENT_LIST_DIR}/libpng-mingw.cmake)
KlovertaBuildLibpng(${CMAKE_BINARY_DIR}/libpng)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  include(${CMAKE_CURRENT_LIST_DIR}/gtest-mingw.cmake)
endif()
