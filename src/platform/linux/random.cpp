/*
 * Draws a 64-bit number from the kernel, looping until all eight bytes are filled.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace quillmere::platform {

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  // If a call yields 3 bytes, the next asks for the other 5 at bytes + 3.
  for (std::size_t got = 0; got < sizeof value;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::system_category(), "getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  return value;
}

}  // namespace quillmere::platform
