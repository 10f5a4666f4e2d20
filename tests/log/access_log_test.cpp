// The access log's writer thread over a real pipe as standard output: lines
// stay whole and in order, none is lost while the pipe is read, and a pipe
// nobody reads holds up no writer: the lines that find no room are dropped
// and counted once output moves again.
#include "log/access_log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_stream.hpp"

namespace quillmere::logger {
namespace {

using test::CapturedStream;
using test::whole_lines;

/// Lines written while the pipe is not read; at line_bytes each, many times
/// what the pipe and the writer's buffers hold.
constexpr int unread_lines = 2000;
constexpr std::size_t line_bytes = 1000;
constexpr int writers = 4;
/// What each writer writes at once while the pipe is read: less than the
/// writer buffers of each thread, so that none need be dropped.
constexpr int lines_per_writer = 200;
constexpr auto close_bound = std::chrono::seconds(30);

/// Line `n` of writer `w`, line_bytes long with its line feed.
std::string line(int w, int n) {
  std::string text = "w" + std::to_string(w) + " n" + std::to_string(n) + " ";
  text.resize(line_bytes - 1, 'q');
  return text + "\n";
}

TEST(AccessLog, LinesFromSeveralThreadsArriveWholeInTheirOrder) {
  CapturedStream out(1);
  {
    AccessLog log;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([&log, w] {
        for (int n = 0; n < lines_per_writer; ++n) log.write(line(w, n));
      });
    }
    for (std::thread& thread : threads) thread.join();
    log.close("Stopped.\n", close_bound);
  }
  std::vector<std::string> lines = whole_lines(out.finish());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Stopped.\n");
  lines.pop_back();
  std::vector<int> next(writers, 0);
  for (const std::string& l : lines) {
    const int w = l[1] - '0';
    ASSERT_TRUE(w >= 0 && w < writers) << l;
    EXPECT_EQ(l, line(w, next[w]));
    ++next[w];
  }
  EXPECT_EQ(next, std::vector<int>(writers, lines_per_writer));
}

TEST(AccessLog, LinesThatFindNoRoomAreDroppedAndCountedOnceOutputMoves) {
  CapturedStream out(1, /*unread=*/true);
  {
    AccessLog log;
    // Returns although nothing is read: a writer never waits on the console.
    for (int n = 0; n < unread_lines; ++n) log.write(line(0, n));
    out.resume();
    log.write("after\n");
    ASSERT_TRUE(out.wait_for("after\n"));
    log.close("Stopped.\n", close_bound);
  }
  static const std::regex drop_line(
      R"(quillmere: (\d+) access lines dropped while standard output took nothing\n)");
  std::vector<std::string> lines = whole_lines(out.finish());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Stopped.\n");
  lines.pop_back();
  int shown = 0;
  long dropped = 0;
  int last = -1;
  bool after = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    if (lines[i] == "after\n") {
      after = true;
      continue;
    }
    if (std::regex_match(lines[i], match, drop_line)) {
      dropped += std::stol(match[1].str());
      continue;
    }
    // The lines shown are whole and in order; the dropped ones are missing.
    EXPECT_FALSE(after) << "a line after the line written last";
    const int n = std::stoi(lines[i].substr(lines[i].find(" n") + 2));
    EXPECT_EQ(lines[i], line(0, n));
    EXPECT_GT(n, last);
    last = n;
    ++shown;
  }
  EXPECT_TRUE(after);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(shown + dropped, unread_lines);
}

// A stop gives up on a console that never takes anything, within its bound.
TEST(AccessLog, CloseReturnsWhenStandardOutputTakesNothing) {
  CapturedStream out(1, /*unread=*/true);
  AccessLog log;
  for (int n = 0; n < unread_lines; ++n) log.write(line(0, n));
  log.close("Stopped.\n", std::chrono::milliseconds(100));
  log.write("never shown\n");
  out.resume();
  log.close("again\n", close_bound);
  const std::string text = out.finish();
  EXPECT_EQ(text.find("never shown"), std::string::npos);
  EXPECT_EQ(text.find("again"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::logger
