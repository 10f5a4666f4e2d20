#include "platform/process_limits.hpp"

#include <sys/resource.h>

#include <limits>

namespace quillmere::platform {

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // best effort: the old limit still works
}

std::size_t open_file_limit() {
  rlimit limit{};
  // POSIX guarantees at least this many (_POSIX_OPEN_MAX).
  constexpr std::size_t posix_minimum = 20;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return posix_minimum;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<int>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quillmere::platform
