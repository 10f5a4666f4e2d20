// Stopping by signal while clients are connected, run under ThreadSanitizer
// too: an upload in flight finishes before "Stopped.", and an idle kept-alive
// connection never holds the stop up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

TEST(GracefulStopTest, StopLetsAnUploadInFlightFinishBeforeSayingStopped) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::string content(100'000, 'x');
  const std::string body = form_body({untyped_file_part("late.txt", content)});
  const std::size_t half = body.size() / 2;
  auto uploading = std::make_unique<Connection>(server.port());
  // The interim answer shows the server has taken the request up, so the stop
  // below finds it in flight rather than waiting for a header.
  uploading->send(request_text("POST", "/upload",
                               "Content-Type: " + form_content_type() +
                                   "\r\n"
                                   "Expect: 100-continue\r\n"
                                   "Content-Length: " +
                                   std::to_string(body.size()) + "\r\n"));
  ASSERT_EQ(uploading->read_response().status, 100);
  uploading->send(body.substr(0, half));
  ExitStatus status;
  std::jthread stopper([&] { status = server.stop(); });
  // The listener closes at once; the upload's own connection stays open.
  auto deadline = std::chrono::steady_clock::now() + exit_timeout;
  while (can_connect("127.0.0.1", server.port()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(can_connect("127.0.0.1", server.port())) << "still accepting after the signal";
  EXPECT_EQ(server.stdout_text().find("Stopped."), std::string::npos) << server.stdout_text();
  uploading->send(body.substr(half));
  Response response = uploading->read_response();
  uploading.reset();  // the server lingers for the client's close before it ends
  stopper.join();
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("SUCCESS: late.txt"), std::string::npos) << response.body;
  EXPECT_TRUE(is_success(status)) << describe(status);
  EXPECT_TRUE(
      server.stdout_text().ends_with(windows_target() ? "\r\nStopped.\r\n" : "\nStopped.\n"))
      << server.stdout_text();
  EXPECT_EQ(read_file(server.dir() / "drop" / "late.txt"), content);
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, StopsGracefullyWithIdleConnectionOpen) {
  if (windows_target() && GetParam() != SIGINT) {
    GTEST_SKIP() << "Wine delivers only SIGINT to a Windows program, as Ctrl+C";
  }
  ServerProcess server("[settings]\nport = 0\n");
  Connection idle(server.port());
  ASSERT_EQ(idle.exchange(request_text("GET", "/")).status, 200);
  ExitStatus status = server.stop(GetParam());
  EXPECT_TRUE(is_success(status)) << describe(status);
}

// SIGHUP: the terminal the server runs in was closed.
INSTANTIATE_TEST_SUITE_P(Startup, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace quillmere::test
