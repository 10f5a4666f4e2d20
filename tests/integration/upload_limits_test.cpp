// What one upload request may not take from the others: the read buffer
// (a chunk line or a trailer that never ends), the process's descriptors (a
// form of thousands of files), and the connection itself (the report page
// is sent as it is built, and the next request on the connection still
// gets its answer).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
/// Sent of a line that never ends; the server must answer long before.
constexpr std::size_t endless_line_bytes = 1u << 20;
/// Pieces in which that line is sent.
constexpr std::size_t send_piece = 64u << 10;
/// Files of the cut-off upload: many more than stay open, and more bytes than
/// the server reads before it stages what it has read.
constexpr int cut_off_files = 100;
constexpr std::size_t cut_off_part_bytes = 40u << 10;

std::string upload_head(const std::string& version, std::size_t length) {
  return "POST /upload " + version + "\r\nHost: 127.0.0.1\r\nContent-Type: " + form_content_type() +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string success(const std::string& name) {
  return "SUCCESS: " + name + arrow + joined("drop", name) + " (from 127.0.0.1)";
}

struct EndlessCase {
  const char* name;
  std::string start;  ///< the chunked body up to the line that never ends
  int status;
};

void PrintTo(const EndlessCase& c, std::ostream* out) {
  *out << c.name;
}

class EndlessLineTest : public ::testing::TestWithParam<EndlessCase> {
 protected:
  ServerProcess server_{config};
};

TEST_P(EndlessLineTest, IsRefusedLongBeforeItsEnd) {
  const EndlessCase& c = GetParam();
  Connection connection(server_.port());
  connection.send(
      request_text("POST", "/upload",
                   "Content-Type: " + form_content_type() + "\r\nTransfer-Encoding: chunked\r\n") +
      c.start);
  // A server that holds the line waits for its end and never answers.
  try {
    for (std::size_t sent = 0; sent < endless_line_bytes; sent += send_piece) {
      connection.send(std::string(send_piece, 'x'));
    }
  } catch (const std::runtime_error&) {
    // The server may close before all of it is sent; its answer came first.
  }
  EXPECT_EQ(connection.read_response().status, c.status);
  EXPECT_TRUE(fs::is_empty(server_.dir() / "drop"));
}

INSTANTIATE_TEST_SUITE_P(Upload, EndlessLineTest,
                         ::testing::Values(EndlessCase{"ChunkExtension", "10;ext=", 400},
                                           EndlessCase{"ChunkSize", "1", 400},
                                           EndlessCase{"Trailer",
                                                       "5\r\n--qm-\r\n0\r\nX-Trailer: ", 431}),
                         [](const auto& info) { return std::string(info.param.name); });

// What one request may hold for its parts until it is answered is bounded
// (32 MiB): a form whose names alone come to more is refused, and nothing of
// it is stored or left behind. Long names make a few thousand parts enough.
TEST(UploadBookkeepingTest, FormOfMorePartsThanARequestMayHoldIsRefusedAndLeavesNothing) {
  constexpr std::size_t name_bytes = 15000;  // a part header holds up to 16 KiB
  constexpr int parts = 2300;                // 34.5 MB of names alone
  ServerProcess server(config);
  std::vector<FormPart> form{untyped_file_part("a.txt", "alpha")};
  for (int i = 0; i < parts; ++i) {
    form.push_back(untyped_file_part(std::to_string(i) + std::string(name_bytes, 'n'), ""));
  }
  const std::string body = form_body(form);
  Connection upload(server.port());
  try {
    upload.send(upload_head("HTTP/1.1", body.size()) + body);
  } catch (const std::runtime_error&) {
    // The server may stop reading once it has refused; its answer came first.
  }
  EXPECT_EQ(upload.read_response().status, 413);
  ASSERT_TRUE(server.wait_for_stdout("\"POST /upload HTTP/1.1\" 413")) << server.stdout_text();
  EXPECT_TRUE(fs::is_empty(server.dir() / "drop"));
  EXPECT_EQ(get(server.port(), "/").status, 200);
}

// Out of descriptors, the server closes a connection it cannot serve at once,
// rather than leaving it waiting unaccepted, and goes on serving the ones it
// holds.
TEST(ConnectionLimitTest, ConnectionsBeyondTheDescriptorLimitAreClosedAndTheOthersServed) {
  QUILLMERE_LINUX_ONLY("the open-file limit is POSIX's");
  // UndefinedBehaviorSanitizer's check of an object's type needs a free
  // descriptor of its own, and out of them reports a fault that is none.
  QUILLMERE_NOT_UNDER_SANITIZERS("their checks need descriptors the test takes away");
  constexpr unsigned limit = 64;
  Launch launch;
  launch.config_ini = config;
  launch.open_file_limit = limit;
  ServerProcess server(std::move(launch));
  Connection first(server.port());
  EXPECT_EQ(first.exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200);
  std::vector<std::unique_ptr<Connection>> flood;
  for (unsigned i = 0; i < 2 * limit; ++i)
    flood.push_back(std::make_unique<Connection>(server.port()));
  // The last is beyond the limit however many the server took. While it
  // waits to be closed, the first connection is served again and again, so
  // that it never idles into the keep-alive timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(first.exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200);
    refused = flood.back()->read_until_close(std::chrono::seconds(1)).closed;
  }
  EXPECT_TRUE(refused) << "the connection beyond the limit was left waiting";
  EXPECT_EQ(first.exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200);
  // With no descriptor to read the folder by, the inventory is told to come
  // back, not that the server failed; once connections go, it is answered.
  Response inventory = first.exchange("GET /report HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(inventory.status, 503) << inventory.body;
  flood.clear();
  int status = 0;
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    status = first.exchange("GET /report HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status;
  }
  EXPECT_EQ(status, 200);
}

// Complete parts of a request wait under hidden names; a request cut off
// must take them away again.
TEST(UploadDescriptorTest, CutOffUploadOfManyFilesLeavesNothing) {
  ServerProcess server(config);
  std::string body;
  for (int i = 0; i < cut_off_files; ++i) {
    body +=
        part_text(untyped_file_part("c" + std::to_string(i), std::string(cut_off_part_bytes, 'c')));
  }
  {
    Connection upload(server.port());
    upload.send(upload_head("HTTP/1.1", body.size() + (1u << 20)) + body);
    // Answered after the body so far was read, which stages its parts.
    EXPECT_EQ(get(server.port(), "/").status, 200);
  }
  ASSERT_TRUE(server.wait_for_stdout("\"POST /upload HTTP/1.1\"")) << server.stdout_text();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(server.dir() / "drop")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " entries left, e.g. " << left.front();
}

struct VersionCase {
  const char* version;
  const char* framing;     ///< the Transfer-Encoding header expected
  const char* connection;  ///< the Connection header expected
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.version;
}

class ReportPageTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  ServerProcess server_{config};
};

// The page is sent while it is built, so its length is never known up front.
TEST_P(ReportPageTest, IsSentWithoutALength) {
  const VersionCase& c = GetParam();
  const std::string body = form_body({untyped_file_part("a&b.txt", "alpha")});
  Connection connection(server_.port());
  connection.send(upload_head(c.version, body.size()) + body);
  Response r = connection.read_response();
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(has_header(r, "Content-Length"));
  EXPECT_EQ(header(r, "Transfer-Encoding"), c.framing);
  EXPECT_EQ(header(r, "Connection"), c.connection);
  EXPECT_EQ(r.body, upload_report_page({"SUCCESS: a&amp;b.txt" + std::string(arrow) +
                                        joined("drop", "a&amp;b.txt") + " (from 127.0.0.1)"}));
  EXPECT_EQ(read_file(server_.dir() / "drop" / "a&b.txt"), "alpha");
}

INSTANTIATE_TEST_SUITE_P(Upload, ReportPageTest,
                         ::testing::Values(VersionCase{"HTTP/1.1", "chunked", ""},
                                           VersionCase{"HTTP/1.0", "", "close"}),
                         [](const auto& info) {
                           return std::string(info.param.version).substr(5, 1) + "_" +
                                  std::string(info.param.version).substr(7, 1);
                         });

TEST(UploadKeepAliveTest, RequestSentRightAfterTheBodyIsAnswered) {
  ServerProcess server(config);
  const std::string body = form_body({untyped_file_part("a.txt", "alpha")});
  Connection connection(server.port());
  // One send: the upload's body and the next request arrive together.
  connection.send(upload_head("HTTP/1.1", body.size()) + body + request_text("GET", "/report"));
  Response uploaded = connection.read_response();
  EXPECT_EQ(uploaded.body, upload_report_page({success("a.txt")}));
  Response inventory = connection.read_response();
  EXPECT_EQ(inventory.status, 200);
  EXPECT_EQ(inventory.body,
            inventory_page({"a.txt (5 bytes)" + std::string(arrow) + joined("drop", "a.txt")}));
}

}  // namespace
}  // namespace quillmere::test
