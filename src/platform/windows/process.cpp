#include "platform/process.hpp"

#include <atomic>
#include <csignal>
#include <string>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {

// Nothing to raise: staged files are Win32 handles, which have no small
// per-process limit like RLIMIT_NOFILE (a process may hold millions), and the
// C runtime's stream limit (_setmaxstdio) concerns FILE streams, which the
// server does not use for uploads.
void raise_open_file_limit() {}

// Far below the millions of handles a process may hold, and far above what
// one request of many parts keeps open before its parts are parked.
constexpr std::size_t handle_budget = std::size_t{1} << 16;

std::size_t open_file_limit() {
  return handle_budget;
}

// Windows has no file-size limit of a process, and no signal for one.
void fail_writes_past_file_size_limit() {}

void lower_this_thread_priority() {
  // One step below normal: not background mode, which would also lower the
  // thread's I/O priority to where a busy disk starves it.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

std::filesystem::path executable_path() {
  // Long paths may exceed MAX_PATH: grow the buffer until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The C runtime turns Ctrl+C into SIGINT and Ctrl+Break into SIGBREAK, which
// Asio's signal_set receives. Closing the console, logging off and shutting
// down arrive only as console control events: they are raised as SIGTERM, and
// the handler then waits, because the system ends the process as soon as it
// returns, and anyway about five seconds after the event. The stop reads the
// deadline and cuts its wait for requests short, so that the last records
// are written before the system ends the process.
namespace {

// What the handler leaves of the system's window: the process's own end
// (its exit after main returns) and the lateness of a busy machine's timers.
constexpr std::chrono::milliseconds end_margin{500};
constexpr std::chrono::milliseconds held_off = system_end_window - end_margin;

// The deadline as a count of steady_clock ticks; 0 while none is set.
std::atomic<std::chrono::steady_clock::rep> end_deadline{0};

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;  // Ctrl+C and Ctrl+Break go on to the C runtime's handler
  }
  const auto deadline = std::chrono::steady_clock::now() + held_off;
  end_deadline.store(deadline.time_since_epoch().count());
  std::raise(SIGTERM);
  ::Sleep(static_cast<DWORD>(held_off.count()));  // the process ends once the stop is done
  return TRUE;
}

}  // namespace

std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM, SIGBREAK};
}

void stop_on_console_close() {
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::optional<std::chrono::steady_clock::time_point> system_end_deadline() {
  const std::chrono::steady_clock::rep ticks = end_deadline.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

}  // namespace quillmere::platform
