// Upload form posts (support/form_body.hpp) and the event log's records, for
// tests that upload through the real server.
#pragma once

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/form_body.hpp"

namespace quillmere::test {

/// True when `line` (without its line end) is one whole event log record.
inline bool is_log_record(const std::string& line) {
  static const std::regex record(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[(INFO|ERROR)\] [^\r\n]*)");
  return std::regex_match(line, record);
}

/// The records of `log` without their timestamps ("[LEVEL] message"), split at
/// LF only; a line that is no whole record is kept as it stands, and so is
/// text after the last LF.
inline std::vector<std::string> log_records(std::string_view log) {
  constexpr std::size_t stamp = 24;  // "2024-07-09 14:03:27,518 "
  std::vector<std::string> lines;
  while (!log.empty()) {
    std::size_t end = std::min(log.find('\n'), log.size());
    std::string line(log.substr(0, end));
    lines.push_back(is_log_record(line) ? line.substr(stamp) : line);
    log.remove_prefix(std::min(end + 1, log.size()));
  }
  return lines;
}

}  // namespace quillmere::test
