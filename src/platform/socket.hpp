// Sockets through the system's own calls, where Asio leaves off: sending a
// stored file, claiming the listening address, and a descriptor held in
// reserve for when the process has no other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "platform/file.hpp"

namespace quillmere::platform {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  ///< a SOCKET
#else
using NativeSocket = int;
#endif

// Sending a stored file's bytes to a socket: zero-copy on Linux, through one
// small fixed buffer per thread on Windows, so memory stays bounded either way.

/// Sends up to `count` bytes of `file` from `offset` to the non-blocking
/// `socket`, advancing `offset`. Returns the bytes sent; 0 with ec set to
/// would_block when the socket is full, 0 without error at the file's end.
std::size_t send_file(NativeSocket socket, NativeFile file, std::uint64_t& offset,
                      std::size_t count, std::error_code& ec);

// How the listening socket claims its address. Linux lets a restarted server
// bind at once despite old connections in TIME_WAIT (SO_REUSEADDR). On
// Windows SO_REUSEADDR would let a second program bind the very port in use
// and take its connections, so there the port is claimed exclusively
// (SO_EXCLUSIVEADDRUSE), which also makes a port in use fail to bind.

/// Sets the address option on an open, not yet bound listening socket.
std::error_code claim_listen_address(NativeSocket socket);

// Waking a reader only once much of a large body has arrived: a fast local
// client's upload otherwise wakes the reading thread for every few dozen
// kilobytes. Linux has the mark (SO_RCVLOWAT); Windows has none for TCP.

/// Asks that `socket` be reported readable only once `bytes` are waiting, or
/// the connection has ended; 1 is the usual behaviour. False where the system
/// cannot do so.
bool set_receive_low_water(NativeSocket socket, std::size_t bytes);

// One descriptor held in reserve, so that a server out of descriptors can
// still accept a waiting connection in order to close it at once: refused
// plainly, rather than left in the listen queue to time out while the
// acceptor retries.
class SpareDescriptor {
 public:
  /// Takes the spare (the null device, opened).
  SpareDescriptor();
  /// Lets the spare go, so that one descriptor is free for a moment.
  void release();
  /// Takes the spare again, if a descriptor is free for it.
  void restore();

 private:
  File spare_;
};

}  // namespace quillmere::platform
