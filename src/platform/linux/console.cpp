#include "platform/console.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/file.hpp"

namespace quillmere::platform {

void write_console(ConsoleStream stream, std::string_view text) {
  std::FILE* file = stream == ConsoleStream::out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

static_assert(console_write_bytes <= PIPE_BUF);

// The bytes are UTF-8 with "\n" line ends either way: `encoded` changes nothing.
std::size_t write_console_some(ConsoleStream stream, std::string_view bytes, bool,
                               std::chrono::milliseconds wait, std::error_code& ec) {
  ec.clear();
  const int fd = stream == ConsoleStream::out ? STDOUT_FILENO : STDERR_FILENO;
  pollfd ready{fd, POLLOUT, 0};
  int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
  if (polled < 0) {
    if (errno != EINTR) ec = last_error();
    return 0;
  }
  if (polled == 0) return 0;
  if (ready.revents & POLLNVAL) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return 0;
  }
  std::size_t count = bytes.size() < console_write_bytes ? bytes.size() : console_write_bytes;
  ssize_t n = ::write(fd, bytes.data(), count);
  if (n >= 0) return static_cast<std::size_t>(n);
  if (errno != EINTR && errno != EAGAIN) ec = last_error();
  return 0;
}

std::size_t write_console_some(std::string_view bytes, std::chrono::milliseconds wait,
                               std::error_code& ec) {
  return write_console_some(ConsoleStream::out, bytes, false, wait, ec);
}

// A process started with `>&-` has no descriptor 1, and the next file it
// opens would get that number. Filled in order, the lowest free descriptor is
// always the one missing.
void fill_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;  // nothing to put there; the process goes on as it was started
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

// A terminal outlives the processes in it.
bool console_of_its_own() {
  return false;
}

void wait_for_enter() {
  char byte = 0;
  ssize_t n = 0;
  while ((n = ::read(STDIN_FILENO, &byte, 1)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && byte == '\n') return;
  }
}

}  // namespace quillmere::platform
