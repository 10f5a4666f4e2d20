#include "log/event_log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using quillmere::logger::format_record;

// "2024-07-09 14:03:27,518 " before the level.
constexpr std::size_t stamp_length = 24;

// What follows the timestamp and level of the record of `message`, without
// the line end; the line must be exactly one line.
std::string message_as_written(std::string_view message) {
  std::string line = format_record("INFO", message);
  EXPECT_TRUE(line.ends_with('\n'));
  EXPECT_EQ(line.find_first_of("\r\n\v\f"), line.size() - 1) << line;
  const std::string head = " [INFO] ";
  EXPECT_EQ(line.substr(stamp_length - 1, head.size()), head);
  return line.substr(stamp_length - 1 + head.size(), line.size() - stamp_length - head.size());
}

TEST(EventLog, RecordIsTimestampLevelMessageAndLineEnd) {
  std::string line = format_record("ERROR", "FAIL: a.txt");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[ERROR\] FAIL: a\.txt\n)")))
      << line;
}

// Client file names reach the log; none may start a line of its own or reach
// a terminal as a control sequence. Everything else stays as given.
TEST(EventLog, LineBreaksAndControlsAreWrittenAsEscapes) {
  struct Case {
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"plain a.txt \xE2\x86\x92 C:\\Temp\\a.txt", "plain a.txt \xE2\x86\x92 C:\\Temp\\a.txt"},
      {"R&D <v2> \"q\" 'a'", "R&D <v2> \"q\" 'a'"},
      {"a\nb", "a\\x0ab"},
      {"a\r\n2026-07-09 14:03:40,102 [INFO] SUCCESS: x",
       "a\\x0d\\x0a2026-07-09 14:03:40,102 [INFO] SUCCESS: x"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"tab\there", "tab\\x09here"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"vt\vff\ffs\x1cgs\x1drs\x1e", "vt\\x0bff\\x0cfs\\x1cgs\\x1drs\\x1e"},
      {"del\x7f", "del\\x7f"},
      {"nel\xC2\x85"
       "csi\xC2\x9b"
       "pad\xC2\x80",
       "nel\\x85csi\\x9bpad\\x80"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
      {"nbsp\xC2\xA0"
       "e\xCC\x81 \xF0\x9F\x93\x84",
       "nbsp\xC2\xA0"
       "e\xCC\x81 \xF0\x9F\x93\x84"},
      {"lone\x85"
       "byte",
       "lone\\x85byte"},
      {"cut\xE2\x80", "cut\\xe2\\x80"},
      {"overlong\xC0\x8A", "overlong\\xc0\\x8a"},
      {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
      {"beyond\xF4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(message_as_written(c.message), c.written) << c.message;
}

}  // namespace
