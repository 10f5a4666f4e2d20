#include "platform/local_time.hpp"

namespace quillmere::platform {

std::tm local_time(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);  // the C runtime's thread-safe form
  return local;
}

}  // namespace quillmere::platform
