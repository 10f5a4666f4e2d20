/*
 * Spells a 64-bit number as a fixed-length name and recognises names of that form; both sides use
 * the same prefix, suffix and digit count, so a change to one reaches both.
 */
#include "web/staging_name.hpp"

#include "platform/random.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view staging_prefix = ".quillmere-";
constexpr std::string_view staging_suffix = ".part";
constexpr std::size_t staging_digits = 16;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::uint64_t new_staging_number() {
  return platform::random_u64();  // the system's source, not a seeded sequence
}

std::string staging_name(std::uint64_t number) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(staging_prefix);
  // The lowest four bits come first, so 0x1f is spelled f1 followed by fourteen zeros.
  for (std::size_t i = 0; i < staging_digits; ++i, number >>= 4) name += digits[number & 0xf];
  name += staging_suffix;
  return name;
}

std::string make_staging_name() {
  return staging_name(new_staging_number());
}

bool is_staging_name(std::string_view name) {
  // With the length fixed at 11 + 16 + 5 = 32, prefix and suffix cannot overlap and exactly the
  // digits lie between them.
  if (name.size() != staging_prefix.size() + staging_digits + staging_suffix.size()) return false;
  if (!name.starts_with(staging_prefix) || !name.ends_with(staging_suffix)) return false;
  for (char c : name.substr(staging_prefix.size(), staging_digits)) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

}  // namespace quillmere::web
