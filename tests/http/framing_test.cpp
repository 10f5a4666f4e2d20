#include "http/framing.hpp"

#include <gtest/gtest.h>

namespace quillmere::http {
namespace {

TEST(CheckTransferCoding, ReadsChunkedAloneAndRefusesChunkedNotLast) {
  struct Case {
    std::string_view codings;
    Framing expected;
  };
  const Case cases[] = {
      {"", Framing::readable},
      {"chunked", Framing::readable},
      {"CHUNKED", Framing::readable},
      {" chunked\t", Framing::readable},
      {", chunked,", Framing::readable},
      {"gzip, chunked", Framing::not_implemented},
      {"gzip,chunked", Framing::not_implemented},
      {"deflate, chunked", Framing::not_implemented},
      {"x-custom, chunked", Framing::not_implemented},
      {"gzip", Framing::not_implemented},
      {"identity", Framing::not_implemented},
      {"chunked;ext=1", Framing::not_implemented},
      {"chunked, chunked", Framing::bad_request},
      {"chunked, gzip", Framing::bad_request},
      {"chunked,gzip", Framing::bad_request},
      {"chunked, gzip, chunked", Framing::bad_request},
      {"gzip, chunked, chunked", Framing::bad_request},
      {"chunked, identity", Framing::bad_request},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_transfer_coding(c.codings), c.expected) << "'" << c.codings << "'";
  }
}

TEST(WantsContinue, OnlyHttp11ClientsAreToldToGoOn) {
  struct Case {
    std::string_view expect;
    unsigned version;
    bool expected;
  };
  const Case cases[] = {
      {"100-continue", 11, true},
      {"100-Continue", 11, true},
      {"100-continue", 10, false},
      {"100-continue", 9, false},
      {"", 11, false},
      {"200-ok", 11, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wants_continue(c.expect, c.version), c.expected) << c.expect << " " << c.version;
  }
}

}  // namespace
}  // namespace quillmere::http
