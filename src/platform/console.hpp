// The console's own lines: the listening line, one line per request, start-up
// failures. They are UTF-8 inside; a Windows console shows them through
// WriteConsoleW, so no character turns into another on the way. Whoever reads
// standard output (a terminal, a pipe) may stop reading at any time, so the
// access lines go through write_console_some, which never waits for long.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace quillmere::platform {

enum class ConsoleStream { out, err };

/// Writes `text` (whole lines, UTF-8, each ended by "\n") to standard output
/// or standard error in one call and flushes it. On Windows a console gets it
/// as UTF-16; a pipe or file gets it in the ANSI code page with escapes, as
/// the event log is written, with CR LF line ends.
void write_console(ConsoleStream stream, std::string_view text);

/// The most one console write takes: a pipe takes this much whole or not at
/// all, so a write never waits once standard output is ready.
inline constexpr std::size_t console_write_bytes = 4096;

/// Waits at most `wait` for standard output to take bytes, then writes up to
/// console_write_bytes of `bytes` (whole lines, on Windows converted as by
/// write_console). Returns how many bytes of `bytes` were written: 0 when the
/// wait ran out, or with ec set when standard output is broken or closed.
std::size_t write_console_some(std::string_view bytes, std::chrono::milliseconds wait,
                               std::error_code& ec);

/// Puts the null device onto each standard stream that is closed (descriptors
/// 0 to 2; on Windows the standard handles and the C runtime's streams), so
/// that a file opened later, such as the event log, never takes the place of
/// one and receives console output. Called first thing at start.
void fill_closed_standard_streams();

/// As write_console_some, for `stream`. With `encoded` the bytes are already in
/// the system's encoding with its line ends (event log records) and are
/// written as they are, as the event log writes to a file.
std::size_t write_console_some(ConsoleStream stream, std::string_view bytes, bool encoded,
                               std::chrono::milliseconds wait, std::error_code& ec);

/// A reader that goes away must not end the server: neither one of standard
/// output nor a client that leaves while send_file sends it a stored file
/// (sendfile, unlike Asio's own writes, cannot be told not to raise SIGPIPE).
/// Writes to either then fail with an error instead.
void ignore_broken_pipes();

/// Whether the console this process writes to opened for it alone and closes
/// when it exits: on Windows, standard input and error are a console that no
/// other process shares (GetConsoleProcessList counts one), as when
/// quillmere.exe is started by a double-click. Never on Linux, and never
/// when started from a console another program holds, or with standard input
/// or error redirected.
bool console_of_its_own();

/// Reads standard input up to the end of a line (Enter), or until it ends.
void wait_for_enter();

}  // namespace quillmere::platform
