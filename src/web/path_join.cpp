#include "web/path_join.hpp"

#include "platform/path_style.hpp"

namespace quillmere::web {
namespace {

// Used only where paths are Windows paths.
[[maybe_unused]] bool is_bare_drive(std::string_view folder) {
  return folder.size() == 2 && folder[1] == ':' &&
         ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
}

bool needs_separator(std::string_view folder) {
  if (folder.empty()) return false;
  const char last = folder.back();
  if (last == '/') return false;
  if constexpr (platform::windows_paths) {
    // "C:" alone means the drive's current folder; "C:\name" would mean its root.
    if (last == '\\' || is_bare_drive(folder)) return false;
  }
  return true;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (needs_separator(folder)) out += platform::path_separator;
  out += name;
  return out;
}

}  // namespace quillmere::web
