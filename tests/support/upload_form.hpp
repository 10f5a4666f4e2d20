// Upload form posts as a browser sends them, and the event log's records, for
// tests that upload through the real server.
#pragma once

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

/// The boundary of every form post built here.
inline constexpr const char* form_boundary = "qm-Fz8W2cXq0vLr";

/// One part of the form field "files".
struct FormFile {
  std::string filename;
  std::string content;
};

/// The multipart/form-data body holding `files`; without the closing
/// delimiter when `closed` is false.
inline std::string form_body(const std::vector<FormFile>& files, bool closed = true) {
  std::string body;
  for (const FormFile& file : files) {
    body += std::string("--") + form_boundary + "\r\n";
    body +=
        "Content-Disposition: form-data; name=\"files\"; filename=\"" + file.filename + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n" + file.content + "\r\n";
  }
  if (closed) body += std::string("--") + form_boundary + "--\r\n";
  return body;
}

/// A POST /upload header announcing a body of `length` bytes.
inline std::string form_head(std::size_t length) {
  return std::string("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
         "Content-Type: multipart/form-data; boundary=" + form_boundary +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

/// The whole POST /upload request carrying `files`.
inline std::string form_post(const std::vector<FormFile>& files) {
  std::string body = form_body(files);
  return form_head(body.size()) + body;
}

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
