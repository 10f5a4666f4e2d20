# What the Windows build takes from Debian instead of find_package: Boost's
# headers (header-only, Boost.URL compiled from its own sources) and
# GoogleTest's sources, both built with the cross-compiler.

# A folder holding nothing but a link to Debian's Boost headers: putting all
# of /usr/include on the path would bring glibc's headers in.
set(quillmere_boost_include ${CMAKE_BINARY_DIR}/boost-include)
if(NOT EXISTS ${quillmere_boost_include}/boost)
  file(MAKE_DIRECTORY ${quillmere_boost_include})
  file(CREATE_LINK /usr/include/boost ${quillmere_boost_include}/boost SYMBOLIC)
endif()
add_library(quillmere_boost_headers INTERFACE)
target_include_directories(quillmere_boost_headers SYSTEM INTERFACE ${quillmere_boost_include})
target_compile_definitions(quillmere_boost_headers INTERFACE BOOST_ALL_NO_LIB)
# Asio speaks Winsock; Beast draws random numbers from BCrypt.
target_link_libraries(quillmere_boost_headers INTERFACE ws2_32 mswsock bcrypt)
add_library(Boost::headers ALIAS quillmere_boost_headers)

# Boost.URL is a compiled library on Debian; here its sources are compiled in.
add_library(quillmere_boost_url STATIC cmake/windows/boost_url.cpp)
target_link_libraries(quillmere_boost_url PUBLIC quillmere_boost_headers)
add_library(Boost::url ALIAS quillmere_boost_url)

# Windows 10 is the oldest system served; its API is what the platform code uses.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
                        UNICODE _UNICODE)
# A statically linked .exe needs only the system's own DLLs.
add_link_options(-static)

function(quillmere_add_googletest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its CMake files name the targets GTest::gtest and GTest::gtest_main as well.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
