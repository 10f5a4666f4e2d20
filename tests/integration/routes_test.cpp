// The route table over the wire: the index page and the listen address.
// HEAD, 404, 405, the Host guard and an unread body are decided in process
// (tests/http/request_plan_test.cpp); every route, malformed and oversized
// heads, keep-alive, pipelining and the access lines are served in process,
// each request fed in every way (tests/http/session_test.cpp,
// tests/http/session_console_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::test {
namespace {

/// An ampersand shows that the folder goes into the page unescaped.
constexpr const char* target_folder = "R&D drop";

// GoogleTest builds a new fixture for each test, so each test runs against its own server process
// and no connection or log text carries over. Port 0 lets the system pick a free port; tests must
// ask server_.port() for it.
class RoutesTest : public ::testing::Test {
 protected:
  ServerProcess server_{std::string("[settings]\nport = 0\ntarget_dir = ") + target_folder + "\n"};
};

TEST_F(RoutesTest, IndexPageIsTheSixteenLinesWithTheTargetFolder) {
  Response r = get(server_.port(), "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, index_page(target_folder));
  EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
}

// A foreign page may point <script>, <link> and <iframe> at any answer, so
// every kind of answer says that no other origin may embed it.
TEST_F(RoutesTest, NoAnswerMayBeEmbeddedByAnotherOrigin) {
  write_file(server_.dir() / target_folder / "lib.js", "window.x = 1;\n");
  const std::string etag = header(get(server_.port(), "/uploads/lib.js"), "ETag");
  struct Case {
    std::string request;
    int status;
    const char* policy;
  };
  const char* page_policy = "frame-ancestors 'none'";
  const char* stored_policy = "sandbox; frame-ancestors 'none'";
  const std::vector<Case> cases = {
      {request_text("GET", "/"), 200, page_policy},
      {request_text("HEAD", "/"), 200, page_policy},
      {request_text("GET", "/report"), 200, page_policy},
      {"GET /report HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 200, page_policy},
      {request_text("GET", "/uploads/lib.js"), 200, stored_policy},
      {request_text("GET", "/uploads/lib.js", "Range: bytes=0-1\r\n"), 206, stored_policy},
      {request_text("GET", "/uploads/lib.js", "Range: bytes=99-\r\n"), 416, stored_policy},
      {request_text("GET", "/uploads/lib.js", "If-None-Match: " + etag + "\r\n"), 304,
       stored_policy},
      {request_text("GET", "/uploads/none.js"), 404, page_policy},
      {request_text("POST", "/upload", "Origin: http://localhost:1\r\nContent-Length: 0\r\n"), 403,
       page_policy},
      {"NOT A REQUEST\r\n\r\n", 400, page_policy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Connection connection(server_.port());
    Response r = connection.exchange(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(header(r, "X-Frame-Options"), "DENY");
    EXPECT_EQ(header(r, "Content-Security-Policy"), c.policy);
  }
}

TEST_F(RoutesTest, ListensOnlyOn127001) {
  EXPECT_TRUE(can_connect("127.0.0.1", server_.port()));
  EXPECT_FALSE(can_connect("127.0.0.2", server_.port()));
}

}  // namespace
}  // namespace quillmere::test
