#include "platform/process_limits.hpp"

namespace quillmere::platform {

// Nothing to raise: staged files are Win32 handles, which have no small
// per-process limit like RLIMIT_NOFILE (a process may hold millions), and the
// C runtime's stream limit (_setmaxstdio) concerns FILE streams, which the
// server does not use for uploads.
void raise_open_file_limit() {}

}  // namespace quillmere::platform
