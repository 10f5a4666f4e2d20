#include "web/path_join.hpp"

#include "platform/path_style.hpp"
#include "text/drive.hpp"

namespace quillmere::web {
namespace {

bool needs_separator(std::string_view folder) {
  if (folder.empty()) return false;
  const char last = folder.back();
  if (last == '/') return false;
  if constexpr (platform::windows_paths) {
    // "C:" alone means the drive's current folder; "C:\name" would mean its root.
    if (last == '\\' || text::is_bare_drive(folder)) return false;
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
