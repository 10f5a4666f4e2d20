// The console's access lines never hold up serving or stopping, whatever
// standard output does: here it is a pipe that nobody reads.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"
#include "support/upload_form.hpp"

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

/// Uploads whose clients leave mid-body while stderr is not read; each writes
/// a line of about 120 bytes there, filling a pipe (64 KiB) four times over.
constexpr int leaving_uploads = 2500;
/// Parts of the upload whose records wait: with names of name_bytes they fill
/// the pipe and every record that may wait in the server, and then some.
constexpr int waiting_parts = 2000;
constexpr std::size_t name_bytes = 200;
/// The grace a stop gives requests in flight, and what it may take beyond it.
constexpr std::chrono::seconds stop_grace{5};
constexpr std::chrono::seconds stop_slack{3};

/// Waits up to `timeout` for `done`, looking every few milliseconds.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds timeout = exit_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Standard error is a pipe nobody reads (or a terminal paused with Ctrl+S),
// and the event log goes there too.
class UnreadErrorStreamTest : public ::testing::Test {
 protected:
  UnreadErrorStreamTest()
      : server_([] {
          Launch launch;
          launch.config_ini = "[settings]\nport = 0\ntarget_dir = drop\nlog_file =\n";
          launch.leave_stderr_unread = true;
          return launch;
        }()) {}

  /// Uploads `count` times, each client leaving half-way through its body,
  /// and waits until the console shows every one of them gone.
  void leave_mid_body(int count) {
    const std::string body = form_body({{"a.txt", std::string(1000, 'z')}});
    const std::string head = form_head(body.size());
    for (int i = 0; i < count; ++i) {
      Connection connection(server_.port());
      connection.send(head + body.substr(0, body.size() / 2));
    }
    EXPECT_TRUE(wait_until([&] {
      return count_of(server_.stdout_text(), " (client left)\n") >= gone_ + count;
    })) << "not every upload was answered as gone: serving is held up";
    gone_ += count;
  }

  ServerProcess server_;
  std::size_t gone_ = 0;
};

TEST_F(UnreadErrorStreamTest, ServingAndTheStopNeverWaitForIt) {
  QUILLMERE_LINUX_ONLY("a Windows pipe cannot be polled for room");
  leave_mid_body(leaving_uploads);
  ASSERT_EQ(get(server_.port(), "/").status, 200);

  // An upload whose records find no room waits for them, and nothing else does.
  std::vector<FormFile> files;
  for (int i = 0; i < waiting_parts; ++i) {
    files.push_back({std::to_string(i) + "-" + std::string(name_bytes, 'n'), "x"});
  }
  Connection waiting(server_.port());
  waiting.send(form_post(files));
  ASSERT_TRUE(wait_until([&] {
    return std::filesystem::exists(
        server_.dir() / "drop" /
        (std::to_string(waiting_parts - 1) + "-" + std::string(name_bytes, 'n')));
  })) << "the upload was not stored";
  ASSERT_EQ(get(server_.port(), "/").status, 200);

  auto asked = std::chrono::steady_clock::now();
  ExitStatus status = server_.stop(SIGTERM, stop_grace + stop_slack);
  auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(is_success(status)) << describe(status);
  EXPECT_LT(took, stop_grace + stop_slack);
  static const std::regex unwritten(
      R"(\nquillmere: (\d+) event log records could not be written to standard error\nStopped\.\n$)");
  std::smatch match;
  const std::string out = server_.stdout_text();
  ASSERT_TRUE(std::regex_search(out, match, unwritten)) << out.substr(out.size() - 300);
  EXPECT_GT(std::stol(match[1].str()), 0);
  EXPECT_LE(std::stol(match[1].str()), waiting_parts);
}

TEST_F(UnreadErrorStreamTest, DroppedLinesAreCountedOnceItMovesAgain) {
  QUILLMERE_LINUX_ONLY("a Windows pipe cannot be polled for room");
  leave_mid_body(leaving_uploads);
  server_.resume_stderr();
  leave_mid_body(1);
  ASSERT_TRUE(server_.wait_for_stderr("error lines dropped")) << server_.stderr_text();
  ASSERT_TRUE(is_success(server_.stop(SIGTERM, stop_grace + stop_slack)));

  static const std::regex gone_line(
      R"(quillmere: upload from 127\.0\.0\.1 got no answer: the client left mid-body \(.+\))");
  static const std::regex drop_line(
      R"(quillmere: (\d+) error lines dropped while standard error took nothing)");
  std::istringstream err(server_.stderr_text());
  std::string line;
  std::getline(err, line);
  EXPECT_TRUE(is_log_record(line)) << "no start record first: " << line;
  long written = 0;
  long dropped = 0;
  std::smatch drop;
  while (std::getline(err, line)) {
    if (std::regex_match(line, drop, drop_line)) {
      dropped += std::stol(drop[1].str());
    } else {
      EXPECT_TRUE(std::regex_match(line, gone_line)) << "not a whole line: " << line;
      ++written;
    }
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(written + dropped, leaving_uploads + 1);
}

}  // namespace
}  // namespace quillmere::test
