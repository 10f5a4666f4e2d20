// One console line per request on standard output, apart from the event log:
// 127.0.0.1 "GET /report HTTP/1.1" 200 1234 0.4ms
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::http {

/// What one access line tells.
struct AccessRecord {
  std::string_view client;
  std::string_view method;
  std::string_view target;
  unsigned version = 11;
  unsigned status = 0;  ///< of the answer, when there was one
  /// The request got no answer because its client left, or went silent,
  /// before it was complete: the line shows "-" for the status and ends in
  /// "(client left)".
  bool client_left = false;
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::duration elapsed{};
};

/// The access line for `record`, ended by a line feed.
std::string access_line(const AccessRecord& record);

/// The access log on standard output, written by a thread of its own; the
/// server owns one.
class AccessLog {
 public:
  AccessLog();
  /// Closes the log, as close() with no last line and a short bound, if not
  /// closed yet.
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  /// Queues the line for the console and returns at once; it never waits on
  /// standard output. Lines stay whole; when standard output takes nothing
  /// for long, lines are dropped and a later line says how many.
  void log(const AccessRecord& record);

  /// Writes what is queued, then `last_line`, waiting at most `bound` for
  /// standard output; nothing is written afterwards.
  void close(std::string_view last_line, std::chrono::milliseconds bound);

 private:
  class Writer;
  Writer* writer_;  ///< owned; left to the process when its thread is stuck in a write
};

}  // namespace quillmere::http
