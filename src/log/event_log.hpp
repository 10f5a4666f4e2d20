// The event log: one line per record, "2024-07-09 14:03:27,518 [INFO] text",
// appended to the configured file or written to standard error. The timestamp
// is Python logging's default one, milliseconds after a comma, on purpose:
// tools that read such logs read this one.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::logger {

/// Opens the event log at start-up: `log_file` for appending (created if
/// missing, never truncated), or standard error when it is empty. Throws
/// std::system_error when the file cannot be opened.
void open(const std::string& log_file);

/// Writes a record at INFO. A record that cannot be written is dropped. With
/// standard error as the event log, the caller may wait while standard error
/// takes nothing (log/error_stream.hpp): never call it on a serving thread.
void info(std::string_view message);

/// Writes a record at ERROR, as info() does.
void error(std::string_view message);

/// One record as its line in the system's text encoding: local timestamp,
/// level, message, the platform's line end. Line breaks and terminal controls
/// in the message are written escaped (log/message_text.hpp), so one record is
/// always one line.
std::string format_record(std::string_view level, std::string_view message);

}  // namespace quillmere::logger
