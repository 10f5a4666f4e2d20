#include "platform/process_limits.hpp"

namespace quillmere::platform {

// Nothing to raise: staged files are Win32 handles, which have no small
// per-process limit like RLIMIT_NOFILE (a process may hold millions), and the
// C runtime's stream limit (_setmaxstdio) concerns FILE streams, which the
// server does not use for uploads.
void raise_open_file_limit() {}

// Far below the millions of handles a process may hold, and far above what
// one request of many parts keeps open before its parts are parked.
constexpr std::size_t handle_budget = std::size_t{1} << 16;

std::size_t open_file_limit() {
  return handle_budget;
}

}  // namespace quillmere::platform
