# What `cmake --install` puts where, and the Debian package CPack builds from it.
include(GNUInstallDirs)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
