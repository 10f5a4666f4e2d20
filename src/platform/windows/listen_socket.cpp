/*
 * Keeps a listening port to one socket through a Winsock option.
 */
#include "platform/listen_socket.hpp"

#include <winsock2.h>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {

std::error_code claim_listen_address(NativeSocket socket) {
  BOOL on = TRUE;
  // Must be set before bind; otherwise another socket using SO_REUSEADDR could bind the same port.
  const int rc = ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                              reinterpret_cast<const char*>(&on), sizeof on);
  return rc == 0 ? std::error_code{} : win32::error(static_cast<DWORD>(::WSAGetLastError()));
}

}  // namespace quillmere::platform
