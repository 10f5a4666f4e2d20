# The Windows build's tests: cross-built GoogleTest executables run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), one CTest test each, in a throw-away Wine
# prefix that a setup test starts and a cleanup test removes.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
# C.UTF-8 gives Wine's default ANSI code page, 1252, whatever the machine's
# locale; with no .NET or HTML engine wanted, a fresh prefix asks for neither.
set(wine_environment WINEPREFIX=${wine_prefix} WINEDEBUG=-all LC_ALL=C.UTF-8
                     WINEDLLOVERRIDES=mscoree,mshtml=)
set(wine_script ${PROJECT_SOURCE_DIR}/cmake/wine_prefix.sh)

add_test(NAME wine_start COMMAND ${wine_script} start)
add_test(NAME wine_stop COMMAND ${wine_script} stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_environment}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_environment}")

function(quillmere_wine_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${wine_environment}" TIMEOUT 120)
endfunction()

# The pages as they are expected byte for byte.
add_library(quillmere_test_pages STATIC support/pages.cpp)
target_include_directories(quillmere_test_pages PUBLIC .)

# The unit tests' sources, as the Linux build reads them.
include(test_sources.cmake)

# The rules and parsers that touch no file system.
add_executable(portable_tests ${quillmere_portable_test_sources})
target_link_libraries(portable_tests PRIVATE quillmere_settings quillmere_web quillmere_http_rules
                      quillmere_upload quillmere_text quillmere_test_pages GTest::gtest_main)
quillmere_wine_test(portable_tests)

# The request rules, decided in process: the Windows build's own plans and
# answers, as the Linux build checks them.
add_executable(http_handler_tests ${quillmere_http_handler_test_sources})
target_link_libraries(http_handler_tests PRIVATE quillmere_http quillmere_test_pages GTest::gtest_main)
quillmere_wine_test(http_handler_tests)

# Sessions served in process over loopback connections, as on Linux, with the
# Windows build's own paths and event log text expected.
add_library(quillmere_test_sessions STATIC ${quillmere_session_test_support_sources}
  support/temp_dir.cpp)
target_link_libraries(quillmere_test_sessions PUBLIC quillmere_http quillmere_test_pages GTest::gtest)

add_executable(session_tests ${quillmere_session_test_sources})
target_link_libraries(session_tests PRIVATE quillmere_test_sessions GTest::gtest_main)
quillmere_wine_test(session_tests)
# One process for every table, each fed in every way, under Wine.
set_tests_properties(session_tests PROPERTIES TIMEOUT 1200)

# What only Windows does.
add_executable(windows_platform_tests ${quillmere_windows_test_sources})
target_link_libraries(windows_platform_tests PRIVATE quillmere_platform quillmere_settings quillmere_log
                      quillmere_http GTest::gtest_main)
quillmere_wine_test(windows_platform_tests)

# The ZIP a Windows user unpacks: what it holds, its texts in CR LF.
add_test(NAME package_zip
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/zip_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND}
          ${PROJECT_VERSION})
set_tests_properties(package_zip PROPERTIES LABELS package TIMEOUT 300)

# How the Windows build joins paths and writes the event log's text, asked by
# the Linux build's integration tests (support/target.hpp) under Wine.
add_executable(quillmere_target_text support/target_text_windows.cpp)
target_link_libraries(quillmere_target_text PRIVATE quillmere_web quillmere_platform)

# The integration tests of the Linux build (both executables: the concurrent
# ones are built apart for the ThreadSanitizer run), run against
# quillmere.exe under Wine with the Windows texts expected. They are built by
# the Linux preset (./build.sh test builds it first) and split into shards
# that run at once, since most of their time is Wine starting the server.
set(QUILLMERE_LINUX_TESTS_DIR ${PROJECT_SOURCE_DIR}/build/release/tests
    CACHE PATH "Where the Linux build's integration test executables are")
# Each executable and its number of shards.
set(linux_integration_tests integration_tests 4 concurrent_integration_tests 2)
while(linux_integration_tests)
  list(POP_FRONT linux_integration_tests executable shards)
  set(path ${QUILLMERE_LINUX_TESTS_DIR}/${executable})
  if(NOT EXISTS ${path})
    message(STATUS "The Linux build's ${executable} is not built yet (${path}): run "
                   "cmake --preset release && cmake --build --preset release before "
                   "ctest --preset windows")
  endif()
  math(EXPR last_shard "${shards} - 1")
  foreach(shard RANGE ${last_shard})
    add_test(NAME windows_${executable}_${shard}
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/linux_integration_tests.sh ${path})
    set_tests_properties(windows_${executable}_${shard} PROPERTIES
      FIXTURES_REQUIRED wine TIMEOUT 600
      ENVIRONMENT "${wine_environment};QUILLMERE_TEST_WINDOWS=1;QUILLMERE_TEST_LAUNCHER=wine;QUILLMERE_TEST_BINARY=$<TARGET_FILE:quillmere>;QUILLMERE_TEST_TEXT_HELPER=$<TARGET_FILE:quillmere_target_text>;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endwhile()
