# Installation: `cmake --install` puts the tool, its man page and its documents
# under the prefix. debian/ packages the POSIX layout; scripts/package zips the
# Windows one.
include(GNUInstallDirs)

if(WIN32)
  # The zip: tavrik.exe beside a README for Windows users and the licence, both
  # with CR LF line ends.
  install(TARGETS tavrik RUNTIME DESTINATION .)
  foreach(document doc/README-windows.txt:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" names "${document}")
    list(GET names 0 source)
    list(GET names 1 target)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${PROJECT_BINARY_DIR}/package/${target}" "${text}")
    install(FILES "${PROJECT_BINARY_DIR}/package/${target}" DESTINATION .)
  endforeach()
else()
  install(TARGETS tavrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/tavrik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
