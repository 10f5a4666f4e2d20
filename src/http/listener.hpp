// The listener: 127.0.0.1 only, a small pool of threads, a graceful stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "web/site.hpp"

namespace quillmere::http {

/// Binds 127.0.0.1:`port`, prints `before_listening` (whole lines, may be
/// empty) and where it listens, and serves until SIGINT or SIGTERM. Returns
/// the process exit status: 0 after a stop, 1 when the port cannot be bound.
int serve(const web::Site& site, std::uint16_t port, std::string_view before_listening = {});

}  // namespace quillmere::http
