# Libraries of the Windows build that Debian ships only as sources for the
# target: libpng (from its source package, fetched with apt-get source) and
# GoogleTest (/usr/src/googletest). zlib is Debian's libz-mingw-w64-dev.
# Everything is built inside the build directory, once. Then the Windows
# version the program is built for, and its link flags.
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

# The oldest Windows the program runs on is Windows 7 (6.1). The headers
# offer nothing newer, and the executable's header says so, rather than the
# linker's default of 4.0, which the program has not been since it first
# called a Vista function. Large-address-aware: on 64-bit Windows a 32-bit
# program so marked gets 4 GiB of address space instead of 2. Release builds
# carry no symbols.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
add_link_options(-Wl,--major-os-version,6,--minor-os-version,1
                 -Wl,--major-subsystem-version,6,--minor-subsystem-version,1
                 -Wl,--large-address-aware
                 $<$<CONFIG:Release,MinSizeRel>:-s>)
