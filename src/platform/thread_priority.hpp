// The priority of threads that do blocking disk work: below the threads that
// serve connections, so that when the machine's cores are all taken, writing
// an upload's bytes waits a little and answering a request does not.
#pragma once

namespace quillmere::platform {

/// Lowers the calling thread's CPU priority a few steps below the
/// process's; the thread keeps it for the rest of its life. Failing to is
/// no error: the thread then runs as before.
void lower_this_thread_priority();

}  // namespace quillmere::platform
