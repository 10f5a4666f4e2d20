#include "platform/stop_signals.hpp"

#include <csignal>

namespace quillmere::platform {

// Closing the terminal sends SIGHUP: it stops the server as gracefully as
// closing the console does on Windows, rather than cutting uploads off.
std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM, SIGHUP};
}

void stop_on_console_close(std::chrono::milliseconds) {}

}  // namespace quillmere::platform
