# The packages users install.
#   Linux:   cpack -G DEB (in the build folder) makes kloverta_<version>_<arch>.deb;
#   Windows: the target kloverta_zip of the Windows build makes
#            kloverta-<version>-win32.zip.
include_guard(GLOBAL)

set(KLOVERTA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KLOVERTA_CONTACT "Kloverta maintainers <maintainers@kloverta.example>")
set(KLOVERTA_SUMMARY "Search VKontakte videos and open them in a chosen quality")

if(WIN32)
  # The stripped program, how to run it, and the licence, in one folder of
  # one zip.
  set(KLOVERTA_ZIP ${CMAKE_BINARY_DIR}/kloverta-${PROJECT_VERSION}-win32.zip)
  if(TARGET kloverta)
    add_custom_target(kloverta_zip
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:kloverta> -DSTRIP=${CMAKE_STRIP}
              -DREADME=${KLOVERTA_PACKAGING_DIR}/windows-readme.txt -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
              -DFOLDER=kloverta-${PROJECT_VERSION}-win32 -DOUTPUT=${KLOVERTA_ZIP} -P ${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake
      DEPENDS kloverta
      COMMENT "Packing ${KLOVERTA_ZIP}"
      VERBATIM)
  endif()
  return()
endif()

include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# Debian wants the changelog compressed, with no time stamp in the gzip
# header. Made when the build is configured, so that cpack needs no more
# than the program built.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${KLOVERTA_PACKAGING_DIR}/changelog OUTPUT_FILE ${changelog_gz}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of ${KLOVERTA_PACKAGING_DIR}/changelog failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KLOVERTA_PACKAGING_DIR}/changelog)

install(FILES ${KLOVERTA_PACKAGING_DIR}/copyright ${changelog_gz} DESTINATION ${doc_dir} COMPONENT desktop)
install(FILES ${KLOVERTA_PACKAGING_DIR}/org.kloverta.Kloverta.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

# The manual page, in English and in Russian, with the program's version,
# compressed as Debian wants.
foreach(lang en ru)
  set(page ${CMAKE_BINARY_DIR}/packaging/${lang}/kloverta.1)
  set(page_gz ${page}.gz)
  configure_file(${KLOVERTA_PACKAGING_DIR}/kloverta.${lang}.1 ${page} @ONLY)
  execute_process(COMMAND gzip -9nc ${page} OUTPUT_FILE ${page_gz} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${page} failed")
  endif()
  if(lang STREQUAL "en")
    install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
  else()
    install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}/man1 COMPONENT desktop)
  endif()
endforeach()

# A stripped install (cpack's) also drops the compiler's notes, as dh_strip
# does for Debian's own packages. The install rules of the program and its
# engine come before this one.
if(TARGET kloverta AND TARGET kloverta_webkit_engine)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(engine_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/kloverta)
  else()
    set(engine_dir lib/kloverta)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(binary bin/$<TARGET_FILE_NAME:kloverta> ${engine_dir}/$<TARGET_FILE_NAME:kloverta_webkit_engine>)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Kloverta developers")
set(CPACK_PACKAGE_CONTACT ${KLOVERTA_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KLOVERTA_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
    "Kloverta browses the video search of the VKontakte social network in an\n"
    "embedded web browser. On a video page, a quality button builds the direct\n"
    "address of the video file at that quality and opens it in the same view,\n"
    "which plays it or offers to save it. The interface is in Russian.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
