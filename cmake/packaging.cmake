# What `cmake --install` puts where, and the package CPack builds from it: a
# .deb on Linux, a ZIP for Windows.

if(WIN32)
  # quillmere-<version>-win64.zip holds one folder with quillmere.exe, the
  # README and the licence: a Windows user unpacks it anywhere and runs the
  # .exe there, which needs nothing but the system's own DLLs.
  install(TARGETS quillmere RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quillmere)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md SECURITY.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The quillmere developers")
set(CPACK_PACKAGE_CONTACT "The quillmere developers <quillmere@developers.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drop files into one folder from a browser on this computer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small web server listening on 127.0.0.1 only: a person at the same\n computer chooses files in an upload form and they are stored in one\n folder, which can be listed and fetched back.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Boost.URL is the one Boost library linked as a shared library
# (libboost_url.so.1.81.0); dpkg-shlibdeps names its package, and libc's and
# libstdc++'s, in Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
