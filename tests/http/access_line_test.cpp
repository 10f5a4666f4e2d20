// The access line's text, field by field: the figures, the version, a client
// that left, and targets that must not forge a line or drive the terminal.
#include "http/access_line.hpp"

#include <gtest/gtest.h>

namespace quillmere::http {
namespace {

using std::chrono::microseconds;

struct LineCase {
  const char* what;
  AccessRecord record;
  const char* line;
};

TEST(AccessLine, ShowsEachFieldAsTheConsoleReadsIt) {
  const LineCase cases[] = {
      {"ordinary",
       {"127.0.0.1", "GET", "/report", 11, 200, false, 1234, microseconds(412)},
       "127.0.0.1 \"GET /report HTTP/1.1\" 200 1234 0.4ms\n"},
      {"slow, large, HTTP/1.0",
       {"127.0.0.1", "POST", "/upload", 10, 413, false, 18446744073709551615u,
        microseconds(123456789)},
       "127.0.0.1 \"POST /upload HTTP/1.0\" 413 18446744073709551615 123456.7ms\n"},
      {"nothing sent at once",
       {"127.0.0.1", "GET", "/", 11, 304, false, 0, microseconds(0)},
       "127.0.0.1 \"GET / HTTP/1.1\" 304 0 0.0ms\n"},
      {"client left",
       {"127.0.0.1", "POST", "/upload", 11, 200, true, 77, microseconds(60000999)},
       "127.0.0.1 \"POST /upload HTTP/1.1\" - 77 60000.9ms (client left)\n"},
      {"no request line read",
       {"127.0.0.1", "", "", 11, 400, false, 90, microseconds(5)},
       "127.0.0.1 \"- - HTTP/1.1\" 400 90 0.0ms\n"},
      {"target that would forge a line",
       {"127.0.0.1", "GET", "/a\"b\\c\r\n127.0.0.1 \"GET /x\x1b[2J\xc3\xa9", 11, 404, false, 9,
        microseconds(1500)},
       "127.0.0.1 \"GET /a\\x22b\\x5cc\\x0d\\x0a127.0.0.1 \\x22GET /x\\x1b[2J\\xc3\\xa9 HTTP/1.1\" "
       "404 9 1.5ms\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(access_line(c.record), c.line) << c.what;
  }
}

}  // namespace
}  // namespace quillmere::http
