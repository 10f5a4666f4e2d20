// Sending a stored file's bytes to a socket: zero-copy on Linux, through one
// small fixed buffer per thread on Windows, so memory stays bounded either way.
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

/// Sends up to `count` bytes of `file` from `offset` to the non-blocking
/// `socket`, advancing `offset`. Returns the bytes sent; 0 with ec set to
/// would_block when the socket is full, 0 without error at the file's end.
std::size_t send_file(NativeSocket socket, NativeFile file, std::uint64_t& offset,
                      std::size_t count, std::error_code& ec);

}  // namespace quillmere::platform
