// The names staged files pass through on their way to their own name. They
// are exact, ".quillmere-", 16 lower-case hexadecimal digits from the
// system's random source, ".part", so that only names this server makes are
// hidden from listings, refused as client names and swept at start-up.
#include <random>
#include <vector>

#include "platform/folder.hpp"
#include "platform/staged_file.hpp"

namespace quillmere::platform {
namespace {

constexpr std::string_view staging_prefix = ".quillmere-";
constexpr std::string_view staging_suffix = ".part";
constexpr std::size_t staging_digits = 16;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string make_staging_name() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device source;  // the system's source, not a seeded sequence
  std::uint64_t bits = (std::uint64_t{source()} << 32) ^ source();
  std::string name(staging_prefix);
  for (std::size_t i = 0; i < staging_digits; ++i, bits >>= 4) name += digits[bits & 0xf];
  name += staging_suffix;
  return name;
}

bool is_staging_name(std::string_view name) {
  if (name.size() != staging_prefix.size() + staging_digits + staging_suffix.size()) return false;
  if (!name.starts_with(staging_prefix) || !name.ends_with(staging_suffix)) return false;
  for (char c : name.substr(staging_prefix.size(), staging_digits)) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

std::size_t remove_staging_files(const std::string& folder, std::error_code& ec) {
  std::vector<std::string> found;
  ec = list_folder(folder, [&found](const FolderEntry& entry) {
    // Links and folders of that name are no file the server made.
    if (entry.regular_file && is_staging_name(entry.name)) found.emplace_back(entry.name);
  });
  std::size_t removed = 0;
  for (const std::string& name : found) {
    if (!remove_file(folder, name)) ++removed;
  }
  return removed;
}

}  // namespace quillmere::platform
