#include "platform/process.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <system_error>

namespace quillmere::platform {

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // best effort: the old limit still works
}

std::size_t open_file_limit() {
  rlimit limit{};
  // POSIX guarantees at least this many (_POSIX_OPEN_MAX).
  constexpr std::size_t posix_minimum = 20;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return posix_minimum;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<int>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

void fail_writes_past_file_size_limit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Nice steps below the process: a thread then weighs about a tenth of one at
// the process's own priority (each step is a factor of 1.25), so that a
// serving thread that wakes up on a core taken by disk work gets it at once,
// yet the disk work still has every core that nothing else wants.
constexpr int nice_steps = 10;
constexpr int lowest_nice = 19;

}  // namespace

void lower_this_thread_priority() {
  // On Linux a thread's id names that thread alone, not its process.
  const auto self = static_cast<id_t>(::syscall(SYS_gettid));
  const int now = ::getpriority(PRIO_PROCESS, self);
  ::setpriority(PRIO_PROCESS, self, std::min(now + nice_steps, lowest_nice));
}

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// Closing the terminal sends SIGHUP: it stops the server as gracefully as
// closing the console does on Windows, rather than cutting uploads off.
std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM, SIGHUP};
}

void stop_on_console_close() {}

std::optional<std::chrono::steady_clock::time_point> system_end_deadline() {
  return std::nullopt;
}

}  // namespace quillmere::platform
