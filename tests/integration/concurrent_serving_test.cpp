// What many requests at once must not do to the others, run under
// ThreadSanitizer too: standard error that nobody reads holds up neither
// serving nor the stop, and a named pipe in the folder holds up no serving
// thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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
  std::vector<FormPart> files;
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

TEST(StoredFileStallTest, NamedPipeIsNotFoundAndHoldsNothingUp) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::filesystem::path drop = server.dir() / "drop";
  write_file(drop / "a.txt", "hello");
  ASSERT_EQ(::mkfifo((drop / "pipe").c_str(), 0666), 0);
  // More requests than the server has threads: none may wait for a writer.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get(server.port(), "/uploads/pipe").status, 404);
  EXPECT_EQ(get(server.port(), "/uploads/a.txt").status, 200);
}

}  // namespace
}  // namespace quillmere::test
