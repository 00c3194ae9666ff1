# Installs the desktop component into a scratch prefix and checks that a Linux
# desktop would find the program's entry and icon there.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DICON=<generated png> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component desktop
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(icon "${PREFIX}/share/icons/hicolor/32x32/apps/kloverta.png")
set(entry "${PREFIX}/share/applications/kloverta.desktop")
foreach(path "${icon}" "${entry}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(SHA256 "${icon}" installed)
file(SHA256 "${ICON}" drawn)
if(NOT installed STREQUAL drawn)
  message(FATAL_ERROR "the installed icon is not the drawn one")
endif()

file(STRINGS "${entry}" lines ENCODING UTF-8)
list(GET lines 0 group)
if(NOT group STREQUAL "[Desktop Entry]")
  message(FATAL_ERROR "the entry does not start with [Desktop Entry]")
endif()
foreach(wanted "Type=Application" "Name=Kloverta" "Name[ru]=Кловерта" "Exec=kloverta" "Icon=kloverta"
               "Categories=AudioVideo;Video;")
  list(FIND lines "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the entry lacks the line ${wanted}")
  endif()
endforeach()
