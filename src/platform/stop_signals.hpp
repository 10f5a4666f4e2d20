// How the server is stopped from outside: Ctrl+C at the console, or the
// system asking the process to end.
#pragma once

#include <chrono>
#include <vector>

namespace quillmere::platform {

/// The signals that stop the server gracefully: SIGINT and SIGTERM; on
/// Windows SIGBREAK (Ctrl+Break) too, elsewhere SIGHUP (the terminal closed).
std::vector<int> stop_signals();

/// On Windows, closing the console window, logging off or shutting down is
/// turned into SIGTERM, and the system is held off for up to `grace` so that
/// the stop can finish. Elsewhere the system sends SIGTERM itself.
void stop_on_console_close(std::chrono::milliseconds grace);

}  // namespace quillmere::platform
