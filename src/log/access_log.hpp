// The access log: standard output, written by a thread of its own, one line
// per request (http/access_line.hpp makes them).
#pragma once

#include <chrono>
#include <string_view>

namespace quillmere::logger {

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

  /// Queues `line` (ended by a line feed) for the console and returns at once;
  /// it never waits on standard output. Lines stay whole; when standard
  /// output takes nothing for long, lines are dropped and a later line says
  /// how many.
  void write(std::string_view line);

  /// Writes what is queued, then `last_line`, waiting at most `bound` for
  /// standard output; nothing is written afterwards.
  void close(std::string_view last_line, std::chrono::milliseconds bound);

 private:
  class Writer;
  Writer* writer_;  ///< owned; left to the process when its thread is stuck in a write
};

}  // namespace quillmere::logger
