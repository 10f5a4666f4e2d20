// The event log: one line per record, "2024-07-09 14:03:27,518 [INFO] text",
// appended to the configured file or written to standard error. The timestamp
// is Python logging's default one, milliseconds after a comma, on purpose:
// tools that read such logs read this one. A log file that is renamed or
// deleted while the server runs (as log rotation does) is opened again by its
// name for the next record, so no record goes to a file nobody will look for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.hpp"

namespace quillmere::logger {

class ErrorStream;

/// The event log's file, and the name it was opened by.
struct EventLogFile {
  platform::File file;  ///< not open: the records go to standard error
  std::string path;
};

/// A record to write: its message, at ERROR or else at INFO.
struct EventRecord {
  bool error = false;
  std::string message;
};

/// The event log of one server.
class EventLog {
 public:
  /// Opens `log_file` for appending (created if missing, never truncated);
  /// nothing to open when it is empty. Throws std::system_error when the
  /// file cannot be opened.
  static EventLogFile open_file(const std::string& log_file);

  /// The event log in `file` (from open_file), or on `errors` when it is not
  /// open; a record that cannot be written to the file is shown on `errors`
  /// instead.
  EventLog(EventLogFile file, ErrorStream& errors);
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  /// Writes a record at INFO. A record that cannot be written to the file is
  /// shown on standard error instead. With standard error as the event log,
  /// the caller may wait while standard error takes nothing
  /// (log/error_stream.hpp): never call it on a serving thread.
  void info(std::string_view message);

  /// Writes a record at ERROR, as info() does.
  void error(std::string_view message);

  /// Writes `records` in order, each as info() or error() would.
  void write(std::span<const EventRecord> records);

  /// Returns once every record written so far is on stable storage, so that
  /// a request's records survive a power cut with the files they report. One
  /// sync serves every caller whose records it covers: requests that end
  /// together wait for one sync, or for the one running and the next. A sync
  /// that fails is said on standard error, never retried, and its records are
  /// taken as written but not durable. Blocks: never call it on a serving thread.
  void make_durable();

 private:
  /// With `look_at_name`, the file is opened again first if its name is gone.
  void write_record(std::string_view level, std::string_view message, bool look_at_name);
  std::error_code reopen_if_gone(std::unique_lock<std::mutex>& lock);
  void say_not_synced(std::error_code ec, std::uint64_t records);

  platform::File file_;  ///< replaced under mutex_, never while syncing_, when its name is gone
  std::string path_;     ///< the name file_ was opened by; empty: the records go to `errors_`
  ErrorStream& errors_;
  // Records are written whole, one write each, so that concurrent requests
  // never interleave within a line; the mutex also keeps their order.
  std::mutex mutex_;
  // Group commit, under mutex_: records are counted as they are written, and
  // a sync covers those counted when it began.
  std::uint64_t written_ = 0;
  std::uint64_t synced_ = 0;  ///< records a finished sync covered, failed or not
  bool syncing_ = false;
  std::condition_variable sync_done_;
};

/// One record as its line in the system's text encoding: local timestamp,
/// level, message, the platform's line end. Line breaks and terminal controls
/// in the message are written escaped (log/message_text.hpp), so one record is
/// always one line.
std::string format_record(std::string_view level, std::string_view message);

}  // namespace quillmere::logger
