// Writing to standard output without ever blocking for long: whoever reads it
// (a terminal, a pipe) may stop reading at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace quillmere::platform {

/// The most one console write takes: a pipe takes this much whole or not at
/// all, so a write never waits once standard output is ready.
inline constexpr std::size_t console_write_bytes = 4096;

/// Waits at most `wait` for standard output to take bytes, then writes up to
/// console_write_bytes of `bytes`. Returns how many were written: 0 when the
/// wait ran out, or with ec set when standard output is broken or closed.
std::size_t write_console_some(std::string_view bytes, std::chrono::milliseconds wait,
                               std::error_code& ec);

/// A reader of standard output that goes away must not end the server:
/// writes to it then fail with an error instead of raising SIGPIPE.
void ignore_broken_pipes();

}  // namespace quillmere::platform
