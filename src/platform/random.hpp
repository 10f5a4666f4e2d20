// Random numbers from the system's own source (getrandom on Linux,
// BCryptGenRandom on Windows): unpredictable, and cheap enough to draw once
// for every part of a request.
#pragma once

#include <cstdint>

namespace quillmere::platform {

/// 64 bits from the system's random source.
std::uint64_t random_u64();

}  // namespace quillmere::platform
