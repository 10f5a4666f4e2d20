// Finding a run of bytes in a large buffer, as the multipart parser looks for
// its delimiter in every byte of an upload. The usual search stops at each
// occurrence of the first byte (one in 256 of random content) and compares
// from there; this one tests 64 places at a time for the first and the
// last byte together, so that a full comparison is made only where both
// match.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::text {

/// Where `needle` first occurs in `haystack`, or npos; the same answer as
/// `haystack.find(needle)`.
std::size_t find_bytes(std::string_view haystack, std::string_view needle);

}  // namespace quillmere::text
