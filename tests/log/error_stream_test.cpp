// Standard error's writer thread over a real pipe: diagnostic lines that find
// no room are dropped and counted, event records never are while the stream
// moves (their writer waits instead), and a stop releases the writers still
// waiting and counts the records that could not be written.
#include "log/error_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_stream.hpp"

namespace quillmere::logger {
namespace {

using test::CapturedStream;
using test::whole_lines;

/// Diagnostic lines written while the pipe is not read, many times what the
/// pipe and the writer hold at line_bytes each.
constexpr int unread_lines = 400;
/// Records written while the pipe is not read: more than the writer queues.
constexpr int records = 600;
constexpr std::size_t line_bytes = 1000;
constexpr auto close_bound = std::chrono::seconds(30);

std::string text_line(const char* kind, int n) {
  std::string text = std::string(kind) + " " + std::to_string(n) + " ";
  text.resize(line_bytes - 1, 'e');
  return text + "\n";
}

TEST(ErrorStream, LinesThatFindNoRoomAreDroppedAndCountedOnceItMoves) {
  CapturedStream err(2, /*unread=*/true);
  {
    ErrorStream errors;
    for (int n = 0; n < unread_lines; ++n) errors.write_line(text_line("line", n));
    err.resume();
    errors.write_line("after\n");
    ASSERT_TRUE(err.wait_for("after\n"));
    EXPECT_EQ(errors.close(close_bound), 0u);
  }
  static const std::regex drop_line(
      R"(quillmere: (\d+) error lines dropped while standard error took nothing\n)");
  int shown = 0;
  long dropped = 0;
  int last = -1;
  for (const std::string& l : whole_lines(err.finish())) {
    std::smatch match;
    if (l == "after\n") continue;
    if (std::regex_match(l, match, drop_line)) {
      dropped += std::stol(match[1].str());
      continue;
    }
    const int n = std::stoi(l.substr(5));
    EXPECT_EQ(l, text_line("line", n));
    EXPECT_GT(n, last);
    last = n;
    ++shown;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(shown + dropped, unread_lines);
}

// Records and lines keep the order they were written in; a record's writer
// waits for room rather than lose it.
TEST(ErrorStream, RecordsWaitForRoomAndAreNeverDropped) {
  CapturedStream err(2, /*unread=*/true);
  {
    ErrorStream errors;
    std::atomic<int> written{0};
    std::thread writer([&] {
      for (int n = 0; n < records; ++n) {
        errors.write_record(text_line("record", n));
        if (n % 100 == 0) errors.write_line(text_line("line", n));
        ++written;
      }
    });
    // Half of them fit while nothing is read; the rest find the stream
    // full and must wait, not be lost.
    while (written < records / 2) std::this_thread::yield();
    err.resume();
    writer.join();
    EXPECT_EQ(errors.close(close_bound), 0u);
  }
  std::vector<std::string> expected;
  for (int n = 0; n < records; ++n) {
    expected.push_back(text_line("record", n));
    if (n % 100 == 0) expected.push_back(text_line("line", n));
  }
  EXPECT_EQ(whole_lines(err.finish()), expected);
}

TEST(ErrorStream, StopReleasesWaitingRecordsAndCountsWhatWasNotWritten) {
  std::uint64_t unwritten = 0;
  std::string text;
  {
    CapturedStream err(2, /*unread=*/true);
    {
      ErrorStream errors;
      std::thread writer([&errors] {
        for (int n = 0; n < records; ++n) errors.write_record(text_line("record", n));
      });
      // The pipe is never read meanwhile: the writer waits until the stop lets it go.
      errors.close(std::chrono::milliseconds(100));
      writer.join();
      unwritten = errors.close(close_bound);
    }
    text = err.finish();
  }
  // What the pipe took before it filled is whole records, the first ones;
  // every other one is counted.
  const std::vector<std::string> written = whole_lines(text);
  for (std::size_t n = 0; n < written.size(); ++n) {
    EXPECT_EQ(written[n], text_line("record", static_cast<int>(n)));
  }
  EXPECT_GT(unwritten, 0u);
  EXPECT_EQ(written.size() + unwritten, static_cast<std::uint64_t>(records));
}

}  // namespace
}  // namespace quillmere::logger
