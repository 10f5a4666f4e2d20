// What a session leaves on the console and in the folder when a request ends
// early: the access line of every request, refused ones included, targets
// shown escaped, and a client that leaves half-way through its upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/in_process_server.hpp"
#include "support/session_table.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::test {
namespace {

/// Characters by which some line-splitting reader ends a line, or by which a
/// terminal is driven: none may stand raw on the console.
const std::vector<std::string> line_breakers = {
    std::string(1, '\0'), "\r", "\v", "\f", "\x1b", "\x7f", "\xC2\x85", "\xC2\x9b", "\xE2\x80\xA8"};

/// Declared size of a part that is cut off; far more than is sent of it.
constexpr std::size_t cut_part_size = 64u << 20;
/// Files of a cut-off upload: many more than stay open, and more bytes than
/// the server reads before it stages what it has read.
constexpr int cut_off_files = 100;
constexpr std::size_t cut_off_part_bytes = 40u << 10;

class SessionConsoleTest : public ::testing::Test {
 protected:
  InProcessServer server_;
};

// Requests refused before routing get their line too, with what of the
// request line could be read.
TEST_F(SessionConsoleTest, EachRequestGetsAnAccessLine) {
  {
    auto client = server_.connect();
    client->send(request("GET", "/no-such-page"));
    EXPECT_EQ(client->read_response().result_int(), 404u);
    client->send(request("GET", "/", "X-Filler: " + std::string(17u << 10, 'a') + "\r\n"));
    EXPECT_EQ(client->read_response().result_int(), 431u);
  }
  {
    auto client = server_.connect();
    client->send("NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(client->read_response().result_int(), 400u);
  }
  for (const char* line :
       {"127.0.0.1 \"GET /no-such-page HTTP/1.1\" 404 ", "127.0.0.1 \"GET / HTTP/1.1\" 431 ",
        "127.0.0.1 \"- - HTTP/1.1\" 400 "}) {
    EXPECT_TRUE(server_.wait_for_out(line)) << line << " in\n" << server_.out();
  }
}

TEST_F(SessionConsoleTest, RequestTargetsReachTheConsoleEscaped) {
  {
    auto client = server_.connect();
    client->send(request("GET",
                         "/a\"b\\c\xC2\x9b"
                         "[2J\xE2\x80\xA8"
                         "d"));
    EXPECT_EQ(client->read_response().result_int(), 404u);
  }
  const std::string line =
      "127.0.0.1 \"GET /a\\x22b\\x5cc\\xc2\\x9b[2J\\xe2\\x80\\xa8d HTTP/1.1\" 404 ";
  ASSERT_TRUE(server_.wait_for_out(line)) << server_.out();
  std::string out = server_.out();
#ifdef _WIN32
  // The console's own line ends are CR LF.
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
#endif
  for (const std::string& c : line_breakers) {
    EXPECT_EQ(out.find(c), std::string::npos)
        << "raw character " << static_cast<unsigned>(static_cast<unsigned char>(c.back()));
  }
}

// Nothing can be answered to a client that has gone: its line says so, and
// standard error why, once.
TEST_F(SessionConsoleTest, ClientThatLeavesMidUploadIsShownAsGoneAndLeavesTheFolderAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no unnamed files: the part waits under a staging name";
#endif
  write_file(server_.drop() / "a.txt", "precious");
  const Files before = snapshot(server_.drop());
  const std::string whole = form_body({file_part("a.txt", "")});
  const std::string part_head = whole.substr(0, whole.find("\r\n\r\n") + 4);
  {
    auto client = server_.connect();
    client->send(form_head(whole.size() + cut_part_size) + part_head);
    client->send(std::string(1u << 20, 'z'));
    client->settle();
    // Half-way, the part is not in the folder, not even under another name.
    EXPECT_EQ(snapshot(server_.drop()), before);
  }
  EXPECT_EQ(snapshot(server_.drop()), before);
  ASSERT_TRUE(server_.wait_for_out("ms (client left)\n")) << server_.out();
  EXPECT_NE(server_.out().find("127.0.0.1 \"POST /upload HTTP/1.1\" - 0 "), std::string::npos)
      << server_.out();
  EXPECT_EQ(server_.out().find("\" 400 "), std::string::npos) << server_.out();
  ASSERT_TRUE(server_.wait_for_err(")\n")) << server_.err();
  const std::string err = server_.err();
  EXPECT_TRUE(err.starts_with("quillmere: upload from 127.0.0.1 got no answer: the client left "
                              "mid-body (") &&
              err.ends_with(")\n") && err.find('\n') == err.size() - 1)
      << err;
  EXPECT_EQ(server_.log(), "");
}

// Complete parts of a request wait under hidden names; a request cut off
// must take them away again.
TEST_F(SessionConsoleTest, CutOffUploadOfManyFilesLeavesNothing) {
  std::string body;
  for (int i = 0; i < cut_off_files; ++i) {
    body +=
        part_text(untyped_file_part("c" + std::to_string(i), std::string(cut_off_part_bytes, 'c')));
  }
  {
    auto client = server_.connect();
    client->send(form_head(body.size() + (1u << 20)) + body);
    client->settle();
  }
  EXPECT_EQ(snapshot(server_.drop()), Files{});
  EXPECT_EQ(server_.log(), "");
}

}  // namespace
}  // namespace quillmere::test
