// The console's access lines never hold up serving or stopping, whatever
// standard output does: here it is a pipe that nobody reads.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>

#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

/// Requests made while stdout is not read; with target_bytes each, their
/// lines fill a pipe (64 KiB) thirty times over.
constexpr int request_count = 2000;
constexpr std::size_t target_bytes = 1000;

class UnreadConsoleTest : public ::testing::Test {
 protected:
  UnreadConsoleTest()
      : server_([] {
          Launch launch;
          launch.config_ini = "[settings]\nport = 0\n";
          launch.leave_stdout_unread = true;
          return launch;
        }()) {}

  /// Makes request_count requests on one connection; each must be answered.
  void fill_the_pipe() {
    const std::string target = "/?" + std::string(target_bytes, 'q');
    Connection connection(server_.port());
    for (int i = 0; i < request_count; ++i) {
      ASSERT_EQ(connection.exchange(request_text("GET", target)).status, 200) << "request " << i;
    }
  }

  ServerProcess server_;
};

TEST_F(UnreadConsoleTest, RequestsAreAnsweredAndAStopEndsTheServer) {
  fill_the_pipe();
  ExitStatus status = server_.stop(SIGTERM);
  EXPECT_TRUE(is_success(status)) << describe(status);
}

TEST_F(UnreadConsoleTest, DroppedLinesAreCountedOnceOutputMovesAgain) {
  fill_the_pipe();
  server_.resume_stdout();
  ASSERT_EQ(get(server_.port(), "/?after").status, 200);
  EXPECT_TRUE(server_.wait_for_stdout("\"GET /?after HTTP/1.1\" 200")) << "no line after";
  ExitStatus status = server_.stop(SIGTERM);
  ASSERT_TRUE(is_success(status)) << describe(status);

  static const std::regex access_line(R"(127\.0\.0\.1 "GET /\?q* HTTP/1\.1" 200 \d+ \d+\.\dms)");
  static const std::regex drop_line(
      R"(quillmere: (\d+) access lines dropped while standard output took nothing)");
  std::istringstream out(server_.stdout_text());
  std::string line;
  // Lines end in CR LF on Windows.
  auto next_line = [&] {
    if (!std::getline(out, line)) return false;
    if (line.ends_with('\r')) line.pop_back();
    return true;
  };
  next_line();
  EXPECT_TRUE(line.starts_with("Settings from ")) << line;
  next_line();
  EXPECT_TRUE(line.starts_with("Listening on ")) << line;
  int answered = 0;
  long dropped = 0;
  std::smatch drop;
  while (next_line() && line != "Stopped.") {
    if (std::regex_match(line, drop, drop_line)) {
      dropped += std::stol(drop[1].str());
    } else if (line.find("/?after") == std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, access_line)) << "not a whole line: " << line;
      ++answered;
    }
  }
  EXPECT_EQ(line, "Stopped.");
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(answered + dropped, request_count);
}

}  // namespace
}  // namespace quillmere::test
