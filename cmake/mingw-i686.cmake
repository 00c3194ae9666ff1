# Cross compilation of the 32-bit Windows program with Debian's mingw-w64
# (g++-mingw-w64-i686). The -posix compilers are used because their C++
# library has std::thread and friends; everything is linked statically so
# that kloverta.exe needs nothing beyond the system's own DLLs.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The programs of the build (tests included) run under Wine through
# wine-run.sh, with a Wine prefix inside the build directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KLOVERTA_MINGW_TRIPLET i686-w64-mingw32)
find_program(KLOVERTA_MINGW_CC NAMES ${KLOVERTA_MINGW_TRIPLET}-gcc-posix ${KLOVERTA_MINGW_TRIPLET}-gcc)
find_program(KLOVERTA_MINGW_CXX NAMES ${KLOVERTA_MINGW_TRIPLET}-g++-posix ${KLOVERTA_MINGW_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${KLOVERTA_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KLOVERTA_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KLOVERTA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KLOVERTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine's prefix lives in the build directory, so builds never share one.
set(CMAKE_CROSSCOMPILING_EMULATOR "/bin/bash;${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")

# After project(kloverta): libpng and GoogleTest for the target, built from
# Debian's sources into the build directory.
set(CMAKE_PROJECT_kloverta_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-deps.cmake)
