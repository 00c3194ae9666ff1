# libpng for the Windows build, compiled from Debian's source package.
#
# The source is fetched with `apt-get source` (deb-src is enabled by
# tools/install-deps.sh) into the build directory and built there with the
# same toolchain, as a static library against Debian's zlib for mingw-w64.
# It happens while the cross build configures, once: later runs find the
# installed library and do nothing. find_package(PNG) then finds it through
# PNG_LIBRARY and PNG_PNG_INCLUDE_DIR.
include_guard(GLOBAL)

function(_kloverta_fetch_libpng source_dir)
  file(GLOB existing LIST_DIRECTORIES true ${source_dir}/libpng1.6-*/CMakeLists.txt)
  if(existing)
    return()
  endif()
  file(MAKE_DIRECTORY ${source_dir})
  # The newest version that apt knows may be missing from the mirror (a
  # security update not yet mirrored), so the older ones are tried too.
  execute_process(COMMAND apt-cache showsrc libpng1.6
                  OUTPUT_VARIABLE showsrc ERROR_QUIET)
  string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${showsrc}")
  list(TRANSFORM versions REPLACE "\nVersion: " "libpng1.6=")
  list(SORT versions COMPARE NATURAL ORDER DESCENDING)
  foreach(wanted libpng1.6 ${versions})
    execute_process(COMMAND apt-get source ${wanted}
                    WORKING_DIRECTORY ${source_dir}
                    RESULT_VARIABLE failed
                    OUTPUT_FILE ${source_dir}/apt-get.log ERROR_FILE ${source_dir}/apt-get.err)
    file(GLOB existing LIST_DIRECTORIES true ${source_dir}/libpng1.6-*/CMakeLists.txt)
    if(NOT failed AND existing)
      return()
    endif()
  endforeach()
  file(READ ${source_dir}/apt-get.err err)
  message(FATAL_ERROR "apt-get source libpng1.6 failed (is deb-src enabled? run tools/install-deps.sh):\n${err}")
endfunction()

function(_kloverta_run step log_dir)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed
                  OUTPUT_FILE ${log_dir}/${step}.log ERROR_FILE ${log_dir}/${step}.log)
  if(failed)
    file(READ ${log_dir}/${step}.log log)
    message(FATAL_ERROR "libpng for the target: ${step} failed:\n${log}")
  endif()
endfunction()

function(KlovertaBuildLibpng dir)
  set(install_dir ${dir}/install)
  if(NOT EXISTS ${install_dir}/done)
    message(STATUS "Building libpng for the target from Debian's source package in ${dir}")
    _kloverta_fetch_libpng(${dir}/source)
    file(GLOB lists ${dir}/source/libpng1.6-*/CMakeLists.txt)
    list(GET lists 0 lists)
    get_filename_component(source ${lists} DIRECTORY)
    file(MAKE_DIRECTORY ${dir}/build)
    _kloverta_run(configure ${dir}
      ${CMAKE_COMMAND} -S ${source} -B ${dir}/build -G ${CMAKE_GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mingw-i686.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=${install_dir}
      -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
      -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
      -DZLIB_LIBRARY=${ZLIB_LIBRARY} -DZLIB_INCLUDE_DIR=${ZLIB_INCLUDE_DIR})
    _kloverta_run(build ${dir} ${CMAKE_COMMAND} --build ${dir}/build --target install)
    file(TOUCH ${install_dir}/done)
  endif()
  file(GLOB library ${install_dir}/lib/libpng16*.a)
  list(FILTER library EXCLUDE REGEX "\\.dll\\.a$")
  if(NOT library)
    message(FATAL_ERROR "libpng for the target: no static library in ${install_dir}/lib")
  endif()
  list(GET library 0 library)
  set(PNG_LIBRARY ${library} CACHE FILEPATH "libpng for the target" FORCE)
  set(PNG_PNG_INCLUDE_DIR ${install_dir}/include CACHE PATH "libpng headers for the target" FORCE)
endfunction()
