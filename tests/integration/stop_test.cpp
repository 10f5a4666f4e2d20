// Stopping by signal while a request is still running: the request gets the
// grace period, then the server ends cleanly even though it never finished.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

/// How long the server lets running requests finish after a stop signal.
constexpr std::chrono::seconds stop_grace{5};

TEST(Stop, UploadStalledPastTheGracePeriodEndsCleanly) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::string body_start = delimiter() + "\r\n" +
                                 part_headers(untyped_file_part("a.txt", "")) +
                                 "\r\n\r\nthe first bytes of many";
  Connection upload(server.port());
  upload.send(form_head(1000000, "Expect: 100-continue\r\n"));
  // The interim answer comes once the server is reading the body: the
  // request is in flight, and a stop must wait for it.
  ASSERT_EQ(upload.read_response().status, 100);
  upload.send(body_start);

  auto asked = std::chrono::steady_clock::now();
  ExitStatus status = server.stop(SIGTERM, stop_grace + exit_timeout);
  auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(is_success(status)) << describe(status) << "\n" << server.stderr_text();
  EXPECT_GE(took, stop_grace - std::chrono::milliseconds(500)) << "the request got no grace";
  const std::vector<std::string> lines = log_lines(server.stdout_text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Stopped.") << server.stdout_text();
  EXPECT_EQ(server.stderr_text(), "");
}

}  // namespace
}  // namespace quillmere::test
