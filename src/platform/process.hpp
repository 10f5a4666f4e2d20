// The server process itself: its limits, the priority of the threads that do
// blocking work, where its executable is, and how it is stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillmere::platform {

// Limits of the server process itself.

/// Raises the soft limit on open files to the hard limit, so that many
/// connections and uploads can be served at once.
void raise_open_file_limit();

/// The number of files the process may hold open at once.
std::size_t open_file_limit();

/// A write past the process's file-size limit (`ulimit -f`, a service
/// manager's LimitFSIZE) must not end the server: the write fails with EFBIG
/// instead, so the part it belongs to fails and an event record that cannot
/// be written is shown on standard error. Elsewhere there is no such signal.
void fail_writes_past_file_size_limit();

// The priority of threads that do blocking disk work: below the threads that
// serve connections, so that when the machine's cores are all taken, writing
// an upload's bytes waits a little and answering a request does not.

/// Lowers the calling thread's CPU priority a few steps below the
/// process's; the thread keeps it for the rest of its life. Failing to is
/// no error: the thread then runs as before.
void lower_this_thread_priority();

// Where the running program's own file is, so that it can point to the
// documents installed beside it.

/// The absolute path of the running executable, or empty when the system
/// does not say.
std::filesystem::path executable_path();

// How the server is stopped from outside: Ctrl+C at the console, or the
// system asking the process to end.

/// The signals that stop the server gracefully: SIGINT and SIGTERM; on
/// Windows SIGBREAK (Ctrl+Break) too, elsewhere SIGHUP (the terminal closed).
std::vector<int> stop_signals();

/// How long Windows lets a process run once it has asked it to end by a
/// console event (the console window closed, a log-off, a shut-down).
inline constexpr std::chrono::milliseconds system_end_window{5000};

/// On Windows, closing the console window, logging off or shutting down is
/// turned into SIGTERM, and the system is held off until the process ends,
/// at most until shortly before system_end_window has passed. Elsewhere the
/// system sends SIGTERM itself.
void stop_on_console_close();

/// When the stop under way was asked for by the system, which ends the
/// process itself at a time of its choosing (on Windows, a console event):
/// by when the process must be done. nullopt for every other stop.
std::optional<std::chrono::steady_clock::time_point> system_end_deadline();

}  // namespace quillmere::platform
