// The route table over the wire: the index page, malformed and oversized
// requests, keep-alive, the listen address and the access lines. HEAD, 404,
// 405, the Host guard and an unread body are decided in process
// (tests/http/request_plan_test.cpp).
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
/// Request headers the server must accept (more than common defaults allow).
constexpr std::size_t accepted_header_bytes = 12u << 10;
/// Request headers past the server's 16 KiB limit.
constexpr std::size_t refused_header_bytes = 17u << 10;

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

TEST_F(RoutesTest, MalformedRequestIs400AndCloses) {
  for (const char* raw : {"NOT A REQUEST\r\n\r\n", "GET /\r\n\r\n",
                          "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n\r\n",
                          "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: many\r\n\r\n"}) {
    SCOPED_TRACE(raw);
    Connection connection(server_.port());
    connection.send(raw);
    EXPECT_EQ(connection.read_response().status, 400);
    EXPECT_TRUE(connection.read_until_close().closed);
  }
}

TEST_F(RoutesTest, HeadersOver16KiBAre431) {
  struct Case {
    std::size_t filler;
    int status;
  };
  for (const Case& c : {Case{accepted_header_bytes, 200}, Case{refused_header_bytes, 431}}) {
    SCOPED_TRACE(c.filler);
    std::string filler = "X-Filler: " + std::string(c.filler, 'a') + "\r\n";
    EXPECT_EQ(get(server_.port(), "/", filler).status, c.status);
  }
}

TEST_F(RoutesTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  Connection connection(server_.port());
  EXPECT_EQ(connection.exchange(request_text("GET", "/")).body, index_page(target_folder));
  EXPECT_EQ(connection.exchange(request_text("GET", "/nothing")).status, 404);
  // Two requests in one write: the second must not be lost in the read buffer.
  connection.send(request_text("GET", "/") + request_text("GET", "/"));
  EXPECT_EQ(connection.read_response().body, index_page(target_folder));
  EXPECT_EQ(connection.read_response().body, index_page(target_folder));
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

// Requests refused before routing are logged too, with what of the request
// line could be read.
TEST_F(RoutesTest, EachRequestGetsAnAccessLineOnStandardOutput) {
  ASSERT_EQ(get(server_.port(), "/no-such-page").status, 404);
  ASSERT_EQ(get(server_.port(), "/", "X-Filler: " + std::string(refused_header_bytes, 'a') + "\r\n")
                .status,
            431);
  {
    Connection connection(server_.port());
    connection.send("NOT A REQUEST\r\n\r\n");
    ASSERT_EQ(connection.read_response().status, 400);
  }
  ExitStatus status = server_.stop();
  ASSERT_TRUE(is_success(status)) << describe(status);
  std::string out = server_.stdout_text();
  for (const char* expected :
       {"127.0.0.1 \"GET /no-such-page HTTP/1.1\" 404 ", "127.0.0.1 \"GET / HTTP/1.1\" 431 ",
        "127.0.0.1 \"- - HTTP/1.1\" 400 "}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
  }
}

}  // namespace
}  // namespace quillmere::test
