// How the listening socket claims its address. Linux lets a restarted server
// bind at once despite old connections in TIME_WAIT (SO_REUSEADDR). On
// Windows SO_REUSEADDR would let a second program bind the very port in use
// and take its connections, so there the port is claimed exclusively
// (SO_EXCLUSIVEADDRUSE), which also makes a port in use fail to bind.
#pragma once

#include <system_error>

#include "platform/send_file.hpp"

namespace quillmere::platform {

/// Sets the address option on an open, not yet bound listening socket.
std::error_code claim_listen_address(NativeSocket socket);

}  // namespace quillmere::platform
