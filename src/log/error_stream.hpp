// Standard error, written by a thread of its own: the server's diagnostic
// lines ("quillmere: ..."), and the event records when the event log is
// standard error. Whoever reads it (a terminal paused with Ctrl+S, a pipe
// nobody reads) may stop at any time; no thread that serves connections, and
// no stop, ever waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::logger {

/// Standard error's writer; start-up makes one before anything else and
/// lends it to whatever writes there.
class ErrorStream {
 public:
  /// Starts the writer thread (without one, text is written by the caller).
  ErrorStream();
  /// Closes the stream, as close() with a short bound, if not closed yet.
  ~ErrorStream();
  ErrorStream(const ErrorStream&) = delete;
  ErrorStream& operator=(const ErrorStream&) = delete;

  /// Queues a diagnostic line (UTF-8, ended by "\n"), its text escaped as
  /// event log messages are (append_message_text), and returns at once.
  /// When standard error takes nothing for long, lines are dropped and a
  /// later line says how many.
  void write_line(std::string_view line);

  /// Queues an event record (its line in the system's encoding). Records are
  /// never dropped while standard error moves: when too many wait, the
  /// caller waits for room, so a stalled standard error holds back the caller
  /// (an upload's lane, on a blocking-work thread) and nothing else. Once the stream is closed, or
  /// when a write fails, the record is counted as not written.
  void write_record(std::string record);

  /// At a stop: writes what is queued, waiting at most `bound` for standard
  /// error, and releases callers still waiting for room; nothing is written
  /// afterwards. Returns how many event records could not be written.
  std::uint64_t close(std::chrono::milliseconds bound);

 private:
  class Writer;
  Writer* writer_;  ///< owned; left to the process when its thread is stuck in a write
};

}  // namespace quillmere::logger
