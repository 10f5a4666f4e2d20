// The names staged files pass through on their way to their own name. They
// are exact, ".quillmere-", 16 lower-case hexadecimal digits, ".part", so
// that only names this server makes are hidden from listings, refused as
// client names and swept at start-up. The digits spell a 64-bit staging
// number, so that a part waiting on disk needs only that number to be found
// again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::web {

/// A fresh staging number from the system's random source, not a seeded
/// sequence: two servers, or two requests, never pick the same one in
/// practice, and nobody else's file is likely to look like its name.
std::uint64_t new_staging_number();

/// The staging name that spells `number`.
std::string staging_name(std::uint64_t number);

/// staging_name of a fresh number.
std::string make_staging_name();

/// True exactly for names of the form staging_name gives; listings and the
/// stored-file route leave them out, and the start-up sweep removes them.
bool is_staging_name(std::string_view name);

}  // namespace quillmere::web
