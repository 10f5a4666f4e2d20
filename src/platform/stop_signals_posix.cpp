/*
 * Lists the two stop signals; the console hook ignores its grace period.
 */
#include "platform/stop_signals.hpp"

#include <csignal>

namespace quillmere::platform {

std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM};
}

void stop_on_console_close(std::chrono::milliseconds) {}

}  // namespace quillmere::platform
