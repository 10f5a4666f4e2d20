#include "platform/thread_priority.hpp"

#include "platform/windows/win32.hpp"

namespace quillmere::platform {

void lower_this_thread_priority() {
  // One step below normal: not background mode, which would also lower the
  // thread's I/O priority to where a busy disk starves it.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace quillmere::platform
