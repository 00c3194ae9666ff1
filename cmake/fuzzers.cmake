# Builds the libFuzzer targets with clang as a build of their own inside this
# one, and runs each for a short, bounded time as part of the tests. Run them
# longer by hand, e.g.
#   build/fuzz/fuzz/page_scan_fuzzer_map -dict=fuzz/page.dict -max_total_time=3600 build/fuzz/corpus/page_scan_map
# (the targets: page_scan_fuzzer_{map,read})
find_program(KLOVERTA_CLANGXX NAMES clang++ clang++-14)
find_program(KLOVERTA_CLANG NAMES clang clang-14)
if(NOT KLOVERTA_CLANGXX OR NOT KLOVERTA_CLANG)
  message(STATUS "clang not found: the fuzzers are not built")
  return()
endif()

include(ExternalProject)
set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(kloverta_fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${fuzz_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KLOVERTA_CLANGXX} -DCMAKE_C_COMPILER=${KLOVERTA_CLANG}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLOVERTA_FUZZERS_ONLY=ON -DBUILD_TESTING=OFF
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  TEST_COMMAND "")

if(NOT BUILD_TESTING)
  return()
endif()

# A few seeds; the fuzzers find the rest with the dictionary.
set(seeds
  "<div>playerContainerHTML\":\"http://cs1.vk.me/u1/video/abc.jpg0123456789\n\"vtag\":\"0123456789abcdef\"\n\"no_flv\":0,\"vkid\":\"99\"\n"
  "playerContainerHTML\":http://cs1.vk.me/u1/thumbnails/x.jpg0123456789\r\n\"vtag\":\"0123456789abcdef\"\r\"vkid\":\"42\"\n\r"
  "\"no_flv\":1\n\n\"vtag\":\"abc\"playerContainerHTML\":video/videos/0123456789")
# The first two bytes pick the quality and the address (page_scan_fuzzer.cpp).
set(i 0)
foreach(seed IN LISTS seeds)
  math(EXPR i "${i} + 1")
  file(WRITE ${fuzz_dir}/seeds/page_scan/seed${i} "07${seed}")
endforeach()
foreach(backend map read)
  set(corpus ${fuzz_dir}/corpus/page_scan_${backend})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.page_scan_${backend}
           COMMAND ${fuzz_dir}/fuzz/page_scan_fuzzer_${backend} -max_total_time=15 -max_len=8192
                   -dict=${PROJECT_SOURCE_DIR}/fuzz/page.dict -print_final_stats=1
                   ${corpus} ${fuzz_dir}/seeds/page_scan)
  set_tests_properties(fuzz.page_scan_${backend} PROPERTIES TIMEOUT 120)
endforeach()
