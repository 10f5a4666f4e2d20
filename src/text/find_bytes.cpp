#include "text/find_bytes.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillmere::text {
namespace {

#if defined(__SSE2__)
// The places p..p+15 where the first and the last byte of the needle (of
// length n) are both in place, as bits 0..15.
std::uint64_t candidates_at(const char* p, std::size_t n, __m128i first, __m128i last) {
  const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
  const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last));
  return static_cast<unsigned>(_mm_movemask_epi8(both));
}
#endif

}  // namespace

std::size_t find_bytes(std::string_view haystack, std::string_view needle) {
  const std::size_t n = needle.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  // Four blocks of sixteen places a step: one branch per 64 bytes.
  constexpr std::size_t step = 64;
  if (n >= 2) {
    const char* const bytes = haystack.data();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    // A step reads up to the last byte of a needle at its last place.
    for (; at + step + n - 1 <= haystack.size(); at += step) {
      std::uint64_t candidates = candidates_at(bytes + at, n, first, last) |
                                 candidates_at(bytes + at + 16, n, first, last) << 16 |
                                 candidates_at(bytes + at + 32, n, first, last) << 32 |
                                 candidates_at(bytes + at + 48, n, first, last) << 48;
      while (candidates != 0) {
        const std::size_t place = at + static_cast<std::size_t>(__builtin_ctzll(candidates));
        if (std::memcmp(bytes + place + 1, needle.data() + 1, n - 2) == 0) return place;
        candidates &= candidates - 1;
      }
    }
  }
#endif
  // What is left is shorter than a step, or the needle too short to gain
  // from the filter.
  const std::size_t found = haystack.substr(at).find(needle);
  return found == std::string_view::npos ? found : at + found;
}

}  // namespace quillmere::text
