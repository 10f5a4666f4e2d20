// The C runtime turns Ctrl+C into SIGINT and Ctrl+Break into SIGBREAK, which
// Asio's signal_set receives. Closing the console, logging off and shutting
// down arrive only as console control events: they are raised as SIGTERM, and
// the handler then waits, because the system ends the process as soon as it
// returns.
#include "platform/stop_signals.hpp"

#include <atomic>
#include <csignal>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {
namespace {

std::atomic<DWORD> close_wait_ms{0};

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;  // Ctrl+C and Ctrl+Break go on to the C runtime's handler
  }
  std::raise(SIGTERM);
  ::Sleep(close_wait_ms.load());  // the process ends once the stop is done
  return TRUE;
}

}  // namespace

std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM, SIGBREAK};
}

void stop_on_console_close(std::chrono::milliseconds grace) {
  close_wait_ms = static_cast<DWORD>(grace.count());
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace quillmere::platform
