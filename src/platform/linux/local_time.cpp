/*
 * Converts through localtime_r, which fills the caller's buffer, not shared static storage.
 */
#include "platform/local_time.hpp"

namespace quillmere::platform {

std::tm local_time(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace quillmere::platform
