#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace quillmere::platform {
namespace {

// Nice steps below the process: a thread then weighs about a tenth of one at
// the process's own priority (each step is a factor of 1.25), so that a
// serving thread that wakes up on a core taken by disk work gets it at once,
// yet the disk work still has every core that nothing else wants.
constexpr int nice_steps = 10;
constexpr int lowest_nice = 19;

}  // namespace

void lower_this_thread_priority() {
  // On Linux a thread's id names that thread alone, not its process.
  const auto self = static_cast<id_t>(::syscall(SYS_gettid));
  const int now = ::getpriority(PRIO_PROCESS, self);
  ::setpriority(PRIO_PROCESS, self, std::min(now + nice_steps, lowest_nice));
}

}  // namespace quillmere::platform
