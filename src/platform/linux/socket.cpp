/*
 * Wraps socket calls and reports failures through an error_code or a bool. It also keeps one
 * descriptor on /dev/null, which release gives up and restore reopens.
 */
#include "platform/socket.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/file.hpp"

namespace quillmere::platform {

std::size_t send_file(NativeSocket socket, NativeFile file, std::uint64_t& offset,
                      std::size_t count, std::error_code& ec) {
  off_t off = static_cast<off_t>(offset);
  for (;;) {
    ssize_t n = ::sendfile(socket, file, &off, count);
    if (n >= 0) {
      ec.clear();
      // Stored only on success, so a failed call leaves the caller's offset alone: 1000 bytes sent
      // from 4096 make it 5096.
      offset = static_cast<std::uint64_t>(off);
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    ec = (errno == EAGAIN) ? std::make_error_code(std::errc::operation_would_block) : last_error();
    return 0;
  }
}

std::error_code claim_listen_address(NativeSocket socket) {
  int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? std::error_code{}
                                                                             : last_error();
}

bool set_receive_low_water(NativeSocket socket, std::size_t bytes) {
  // The option takes an int, so a larger size is capped rather than wrapped to a negative mark.
  const int mark = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0;
}

SpareDescriptor::SpareDescriptor() {
  restore();
}

void SpareDescriptor::release() {
  spare_ = File();
}

void SpareDescriptor::restore() {
  // A failed open leaves the spare closed, and a later call tries again.
  if (!spare_.is_open()) spare_ = File(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace quillmere::platform
