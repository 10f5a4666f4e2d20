// The event log: one line per record, "2024-07-09 14:03:27,518 [INFO] text",
// appended to the configured file or written to standard error. The timestamp
// is Python logging's default one, milliseconds after a comma, on purpose:
// tools that read such logs read this one. A log file that is renamed or
// deleted while the server runs (as log rotation does) is opened again by its
// name for the next record, so no record goes to a file nobody will look for.
#pragma once

#include <mutex>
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

 private:
  void write_record(std::string_view level, std::string_view message);
  std::error_code reopen_if_gone();  ///< under mutex_

  platform::File file_;  ///< replaced under mutex_ when its name is gone
  std::string path_;     ///< the name file_ was opened by; empty: the records go to `errors_`
  ErrorStream& errors_;
  // Records are written whole, one write each, so that concurrent requests
  // never interleave within a line; the mutex also keeps their order.
  std::mutex mutex_;
};

/// One record as its line in the system's text encoding: local timestamp,
/// level, message, the platform's line end. Line breaks and terminal controls
/// in the message are written escaped (log/message_text.hpp), so one record is
/// always one line.
std::string format_record(std::string_view level, std::string_view message);

}  // namespace quillmere::logger
