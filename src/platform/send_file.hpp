// Zero-copy sending of a stored file's bytes to a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace quillmere::platform {

/// Sends up to `count` bytes of `file` from `offset` to the non-blocking
/// `socket`, advancing `offset`. Returns the bytes sent; 0 with ec set to
/// would_block when the socket is full.
std::size_t send_file(int socket, int file, std::uint64_t& offset, std::size_t count,
                      std::error_code& ec);

}  // namespace quillmere::platform
