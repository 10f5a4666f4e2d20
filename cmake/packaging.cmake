# What `cmake --install` puts where, and the package CPack builds from it: a
# .deb on Linux, a ZIP for Windows. The packaging texts (the Debian
# copyright and changelog, the Windows config.ini) are in packaging/.

if(WIN32)
  # quillmere-<version>-win64.zip holds one folder with quillmere.exe, a
  # config.ini holding the defaults with comments, a README.txt of its own
  # for Windows users (the developers' README.md is about building) and the
  # licence: a Windows user unpacks it anywhere and runs the .exe there,
  # which needs nothing but the system's own DLLs.
  install(TARGETS quillmere RUNTIME DESTINATION .)
  # Notepad and every Windows editor read CR LF. Each source is a dependency
  # of the configuration, so that an edit reaches the ZIP.
  foreach(text config.ini README-windows.txt)
    configure_file(packaging/${text} ${CMAKE_BINARY_DIR}/${text} COPYONLY)
    file(READ ${CMAKE_BINARY_DIR}/${text} quillmere_text)
    string(REPLACE "README-windows" "README" zip_name ${text})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zip/${zip_name} CONTENT "${quillmere_text}"
         @ONLY NEWLINE_STYLE CRLF)
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/zip/README.txt LICENSE ${CMAKE_BINARY_DIR}/zip/config.ini
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quillmere)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# The Debian revision of the package built from this version.
set(quillmere_deb_release 1)
set(QUILLMERE_DEB_VERSION ${PROJECT_VERSION}-${quillmere_deb_release})

# Debian wants the manual page and the changelog compressed, without a name
# or a time stamp in the gzip header (-n), so that builds are reproducible.
find_program(QUILLMERE_GZIP gzip REQUIRED)
configure_file(packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/quillmere.1.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND ${QUILLMERE_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/quillmere.1 >
          ${CMAKE_BINARY_DIR}/quillmere.1.gz
  COMMAND ${QUILLMERE_GZIP} -9n -c ${CMAKE_BINARY_DIR}/changelog.Debian >
          ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS docs/quillmere.1 ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(quillmere_docs
  DEPENDS ${CMAKE_BINARY_DIR}/quillmere.1.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
# Built with the binary, so that whatever builds it (./build.sh run, or the
# quillmere target alone) leaves everything `cmake --install` installs.
add_dependencies(quillmere quillmere_docs)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped binary (cpack, cmake --install --strip) loses the compilers'
# notes as well, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmere\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/quillmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence is in copyright, in Debian's machine-readable form.
install(FILES README.md SECURITY.md packaging/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quillmere)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The quillmere developers")
set(CPACK_PACKAGE_CONTACT "The quillmere developers <quillmere@developers.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drop files into one folder from a browser on this computer")
# The extended description under the summary line; CPack puts one space
# before each line, and a line of its own that began with a space would be
# shown verbatim.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small web server that listens on 127.0.0.1 only. A person at the same\ncomputer opens its page in a browser, chooses files and uploads them;\nevery file is stored in one configured folder, and the answer says for\neach whether it was stored and where. The folder's contents can be listed\nand fetched back, and every stored or failed file is recorded in an\nappend-only event log.\n.\nSettings come from config.ini in the working directory; see quillmere(1).")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${quillmere_deb_release})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Boost.URL is the one Boost library linked as a shared library
# (libboost_url.so.1.81.0); dpkg-shlibdeps names its package, and libc's and
# libstdc++'s, in Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The times inside the package come from SOURCE_DATE_EPOCH, which
# package_time.cmake takes from the last commit when it is not set.
set(CPACK_QUILLMERE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QUILLMERE_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.Debian)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_time.cmake)
include(CPack)
