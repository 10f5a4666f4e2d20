#include "platform/socket.hpp"

#include <winsock2.h>

#include <algorithm>
#include <array>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {
namespace {

// Bytes read from the file and offered to the socket at once. Bytes the
// socket does not take are read again next time, from the page cache.
constexpr std::size_t send_buffer_bytes = 64 * 1024;

}  // namespace

std::size_t send_file(NativeSocket socket, NativeFile file, std::uint64_t& offset,
                      std::size_t count, std::error_code& ec) {
  thread_local std::array<char, send_buffer_bytes> buffer;
  OVERLAPPED at{};  // a positioned read on a synchronous handle
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min(count, buffer.size()));
  if (!::ReadFile(file, buffer.data(), want, &got, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
    ec = last_error();
    return 0;
  }
  ec.clear();
  if (got == 0) return 0;
  const int sent = ::send(static_cast<SOCKET>(socket), buffer.data(), static_cast<int>(got), 0);
  if (sent == SOCKET_ERROR) {
    const int code = ::WSAGetLastError();
    ec = code == WSAEWOULDBLOCK ? std::make_error_code(std::errc::operation_would_block)
                                : win32::error(static_cast<DWORD>(code));
    return 0;
  }
  offset += static_cast<std::uint64_t>(sent);
  return static_cast<std::size_t>(sent);
}

std::error_code claim_listen_address(NativeSocket socket) {
  BOOL on = TRUE;
  const int rc = ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                              reinterpret_cast<const char*>(&on), sizeof on);
  return rc == 0 ? std::error_code{} : win32::error(static_cast<DWORD>(::WSAGetLastError()));
}

// Windows takes SO_RCVLOWAT for TCP sockets in name only.
bool set_receive_low_water(NativeSocket, std::size_t) {
  return false;
}

// Windows handles have no small per-process limit; a socket that cannot be
// made fails for want of buffers (WSAENOBUFS), with nothing held in reserve
// that would help.
SpareDescriptor::SpareDescriptor() = default;

void SpareDescriptor::release() {}

void SpareDescriptor::restore() {}

}  // namespace quillmere::platform
