// The header laid out by hand must be what Beast itself would write.
#include "http/sending.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>

namespace quillmere::http {
namespace {

std::string beast_text(const bhttp::response_header<>& header) {
  std::ostringstream out;
  out << header;
  return out.str();
}

Request request(bhttp::verb method, unsigned version) {
  Request r{method, "/", version};
  r.set(bhttp::field::host, "127.0.0.1");
  return r;
}

TEST(HeaderText, MatchesBeastsOwnSerialization) {
  const Request get11 = request(bhttp::verb::get, 11);
  const Request get10 = request(bhttp::verb::get, 10);
  const Request head11 = request(bhttp::verb::head, 11);
  bhttp::response<bhttp::empty_body> partial{bhttp::status::partial_content, 11};
  partial.set(bhttp::field::content_range, "bytes 0-9/100");
  partial.set("X-Content-Type-Options", "nosniff");
  partial.content_length(10);
  const bhttp::response_header<> headers[] = {
      html_reply("<p>x</p>", get11, true).base(),
      html_reply("<p>x</p>", get11, false).base(),
      html_reply("<p>x</p>", get10, true).base(),
      html_reply("<p>x</p>", head11, true).base(),
      stock_reply(bhttp::status::not_found, get11, true).base(),
      stock_reply(bhttp::status::request_header_fields_too_large, get10, false).base(),
      partial.base(),
  };
  for (const auto& header : headers) {
    EXPECT_EQ(header_text(header), beast_text(header));
  }
}

}  // namespace
}  // namespace quillmere::http
