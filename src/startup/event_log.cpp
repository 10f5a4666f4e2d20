/*
 * Formats time-stamped records and appends them to one file descriptor shared by the whole
 * process. info and error both go through write_record, which takes its line from format_record.
 * open picks the descriptor and must run before other threads log, because it sets log_fd without
 * taking the mutex.
 */
#include "startup/event_log.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace quillmere::logger {
namespace {

// Set once at start-up, before any request runs; only read afterwards.
int log_fd = STDERR_FILENO;
// Records are written whole, one write each, so that concurrent requests never
// interleave within a line; the mutex also keeps their order.
std::mutex log_mutex;

void write_record(std::string_view level, std::string_view message) {
  std::string line = format_record(level, message);
  std::lock_guard lock(log_mutex);
  std::string_view rest = line;
  // write may take only part of the line, so the loop sends the rest. An interrupted call is
  // retried; any other failure drops what is left, and the caller is not told.
  while (!rest.empty()) {
    ssize_t n = ::write(log_fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void open(const std::string& log_file) {
  if (log_file.empty()) {
    log_fd = STDERR_FILENO;
    return;
  }
  int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw std::system_error(errno, std::system_category(),
                            "cannot open event log '" + log_file + "'");
  }
  // Set only after a successful open, so a failure leaves the earlier destination in use.
  log_fd = fd;
}

void info(std::string_view message) {
  write_record("INFO", message);
}

void error(std::string_view message) {
  write_record("ERROR", message);
}

std::string format_record(std::string_view level, std::string_view message) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[40];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // The date and time fill 19 characters and the milliseconds follow, padded to three digits: 7 ms
  // gives ",007".
  std::snprintf(stamp + n, sizeof stamp - n, ",%03d", static_cast<int>(millis));

  std::string line;
  line.reserve(48 + message.size());
  line += stamp;
  line += " [";
  line += level;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace quillmere::logger
