#include "http/failure.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace quillmere::http {
namespace {

template <class E>
std::exception_ptr thrown(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(Failure, OnlyWhatRanOutIsWorthA503) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    bool out_of_resources;
  };
  const Case cases[] = {
      {"memory", thrown(std::bad_alloc()), true},
      {"a thread",
       thrown(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
       true},
      {"descriptors",
       thrown(std::filesystem::filesystem_error(
           "cannot list", std::make_error_code(std::errc::too_many_files_open))),
       true},
      {"descriptors, system-wide",
       thrown(std::system_error(std::make_error_code(std::errc::too_many_files_open_in_system))),
       true},
      {"socket buffers", thrown(boost::system::system_error(boost::asio::error::no_buffer_space)),
       true},
      {"a missing folder",
       thrown(std::filesystem::filesystem_error(
           "cannot list", std::make_error_code(std::errc::no_such_file_or_directory))),
       false},
      {"a broken connection",
       thrown(boost::system::system_error(boost::asio::error::connection_reset)), false},
      {"a logic fault", thrown(std::logic_error("no")), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_out_of_resources(c.failure), c.out_of_resources) << c.what;
  }
  EXPECT_EQ(failure_text(thrown(std::logic_error("no"))), "no");
}

}  // namespace
}  // namespace quillmere::http
