# Installation and packages: `cmake --install` puts the tool, its man page and
# its documents under the prefix; scripts/package makes the Debian package and the
# Windows zip with CPack.
include(GNUInstallDirs)

option(TAVRIK_DEBIAN_LAYOUT "Install the documents as a Debian package holds them" OFF)

if(WIN32)
  # The zip: tavrik.exe beside a README and the licence with CR LF line ends.
  install(TARGETS tavrik RUNTIME DESTINATION .)
  foreach(document README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" names "${document}")
    list(GET names 0 source)
    list(GET names 1 target)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${PROJECT_BINARY_DIR}/package/${target}" "${text}")
    install(FILES "${PROJECT_BINARY_DIR}/package/${target}" DESTINATION .)
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tavrik-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS tavrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TAVRIK_DEBIAN_LAYOUT)
    # Debian keeps man pages and changelogs compressed, and the licence as a
    # machine-readable copyright file.
    set(compressed "${PROJECT_BINARY_DIR}/package")
    add_custom_command(
      OUTPUT "${compressed}/tavrik.1.gz" "${compressed}/changelog.gz"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${compressed}"
      COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/doc/tavrik.1" > "${compressed}/tavrik.1.gz"
      COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/doc/debian/changelog" > "${compressed}/changelog.gz"
      DEPENDS "${PROJECT_SOURCE_DIR}/doc/tavrik.1" "${PROJECT_SOURCE_DIR}/doc/debian/changelog"
      VERBATIM)
    add_custom_target(tavrik_compressed_documents ALL DEPENDS "${compressed}/tavrik.1.gz" "${compressed}/changelog.gz")
    install(FILES "${compressed}/tavrik.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES "${compressed}/changelog.gz" "${PROJECT_SOURCE_DIR}/doc/debian/copyright" README.md
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES doc/tavrik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the tavrik authors <tavrik@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The synopsis comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "tavrik reads the catalogue of background-music tracks from a game's\n"
         "executable and writes every track of the music archive as a raw copy, a\n"
         "16-byte-interleaved stereo ADPCM stream, or a decoded 16-bit 44,100 Hz\n"
         "WAV file, bit for bit on every machine, or lists the tracks.")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME tavrik)
set(CPACK_PACKAGE_VENDOR "the tavrik authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the music tracks of a PlayStation 2 game's music archive")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
include(CPack)
