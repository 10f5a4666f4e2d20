/*
 * Sets SO_REUSEADDR, which must precede bind, so that a restarted server is not refused its port
 * over connections in TIME_WAIT.
 */
#include "platform/listen_socket.hpp"

#include <sys/socket.h>

#include "platform/file.hpp"

namespace quillmere::platform {

std::error_code claim_listen_address(NativeSocket socket) {
  int on = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? std::error_code{}
                                                                             : last_error();
}

}  // namespace quillmere::platform
