// The header laid out by hand must be what Beast itself would write.
#include "http/sending.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>

namespace quillmere::http {
namespace {

// Beast's own stream output serves as the reference text here, so header_text is compared with the
// library rather than with strings copied into the test.
std::string beast_text(const bhttp::response_header<>& header) {
  std::ostringstream out;
  out << header;
  return out.str();
}

// Beast writes a version as major times ten plus minor, so 11 is HTTP/1.1 and 10 is HTTP/1.0. With
// no Connection field set, the version alone decides keep_alive(): true for 11, false for 10.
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
  // The elements are header values, so each base() is copied out before the reply it belongs to is
  // destroyed; an array of pointers or references would dangle.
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

// The fixed page's header, laid out without a field list, is byte for byte
// the header html_reply gives the same page.
TEST(HtmlPageHead, IsTheHeaderOfHtmlReply) {
  struct Case {
    const char* what;
    Request request;
    bool keep_alive;
  };
  Request asks_close = request(bhttp::verb::get, 11);
  asks_close.set(bhttp::field::connection, "close");
  Request asks_keep = request(bhttp::verb::get, 10);
  asks_keep.set(bhttp::field::connection, "keep-alive");
  const Case cases[] = {
      {"HTTP/1.1", request(bhttp::verb::get, 11), true},
      {"HTTP/1.1, the server closes", request(bhttp::verb::get, 11), false},
      {"HTTP/1.1, the client closes", asks_close, true},
      {"HTTP/1.0", request(bhttp::verb::get, 10), true},
      {"HTTP/1.0 kept alive", asks_keep, true},
      {"HTTP/1.0 kept alive, the server closes", asks_keep, false},
      {"HEAD", request(bhttp::verb::head, 11), true},
  };
  const std::string page(443, 'x');
  for (const Case& c : cases) {
    // html_reply takes the request and the server's wish separately, while html_page_head takes
    // one settled answer, so the two are joined here. For plain HTTP/1.0 that is true && false, so
    // false; with "Connection: keep-alive" it is true && true.
    const bool keep_alive = c.keep_alive && c.request.keep_alive();
    EXPECT_EQ(html_page_head(page.size(), c.request.version(), keep_alive),
              header_text(html_reply(page, c.request, c.keep_alive).base()))
        << c.what;
  }
}

}  // namespace
}  // namespace quillmere::http
