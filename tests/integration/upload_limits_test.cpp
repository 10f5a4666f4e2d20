// What one upload request may not take from the others: the bookkeeping a
// request may hold (a form of thousands of parts) and the process's
// descriptors. A chunk line or a trailer that never ends, a cut-off upload
// of many files, the report page sent as it is built and the request after
// an upload are tested on the session in process
// (tests/http/upload_session_test.cpp, tests/http/session_console_test.cpp).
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

std::string upload_head(const std::string& version, std::size_t length) {
  return "POST /upload " + version + "\r\nHost: 127.0.0.1\r\nContent-Type: " + form_content_type() +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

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

}  // namespace
}  // namespace quillmere::test
