// The server process itself: its limits, the priority of the threads that do
// blocking work, where its executable is, and how it is stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace quillmere::platform {

// Limits of the server process itself.

/// Raises the soft limit on open files to the hard limit, so that many
/// connections and uploads can be served at once.
void raise_open_file_limit();

/// The number of files the process may hold open at once.
std::size_t open_file_limit();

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

/// On Windows, closing the console window, logging off or shutting down is
/// turned into SIGTERM, and the system is held off for up to `grace` so that
/// the stop can finish. Elsewhere the system sends SIGTERM itself.
void stop_on_console_close(std::chrono::milliseconds grace);

}  // namespace quillmere::platform
