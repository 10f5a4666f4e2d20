/*
 * Draws 64 random bits from the system's generator and throws when it fails.
 */
#include "platform/random.hpp"

#include <system_error>

#include "platform/windows/win32.hpp"

#include <bcrypt.h>

namespace quillmere::platform {

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  // The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Throwing keeps the initial 0 from passing as a random value.
  if (status != 0) {
    throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
  }
  return value;
}

}  // namespace quillmere::platform
