// The names staged files pass through on their way to their own name. They
// are exact, ".quillmere-", 16 lower-case hexadecimal digits from the
// system's random source, ".part", so that only names this server makes are
// hidden from listings, refused as client names and swept at start-up.
#include <filesystem>
#include <optional>
#include <random>

#include "platform/fs_path.hpp"
#include "platform/staged_file.hpp"

namespace quillmere::platform {
namespace {

constexpr std::string_view staging_prefix = ".quillmere-";
constexpr std::string_view staging_suffix = ".part";
constexpr std::size_t staging_digits = 16;

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A staging name is ASCII: an entry named otherwise is none, and its name
// needs no conversion to be compared.
std::optional<std::string> ascii_name(const std::filesystem::path& path) {
  const std::filesystem::path file_name = path.filename();
  std::string name;
  for (auto c : file_name.native()) {
    if (static_cast<unsigned long>(c) > 0x7f) return std::nullopt;
    name += static_cast<char>(c);
  }
  return name;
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
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  fs::directory_iterator entries(fs_path(folder.empty() ? "." : folder), ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    std::optional<std::string> name = ascii_name(entries->path());
    if (!name || !is_staging_name(*name)) continue;
    // Links and folders of that name are no file the server made.
    std::error_code entry_ec;
    if (entries->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    if (fs::remove(entries->path(), entry_ec)) ++removed;
  }
  return removed;
}

}  // namespace quillmere::platform
