// The listener: 127.0.0.1 only, a small pool of threads, a graceful stop.
#pragma once

#include <cstdint>

#include "web/site.hpp"

namespace quillmere::http {

/// Binds 127.0.0.1:`port`, prints where it listens and serves until SIGINT or
/// SIGTERM. Returns the process exit status: 0 after a stop, 1 when the port
/// cannot be bound.
int serve(const web::Site& site, std::uint16_t port);

}  // namespace quillmere::http
