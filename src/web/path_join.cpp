#include "web/path_join.hpp"

namespace quillmere::web {
namespace {

#ifdef _WIN32
constexpr char separator = '\\';

bool needs_separator(std::string_view folder) {
  if (folder.empty()) return false;
  const char last = folder.back();
  if (last == '/' || last == '\\') return false;
  // "C:" alone means the drive's current folder; "C:\name" would mean its root.
  const bool bare_drive =
      folder.size() == 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
  return !bare_drive;
}
#else
constexpr char separator = '/';

bool needs_separator(std::string_view folder) {
  return !folder.empty() && folder.back() != '/';
}
#endif

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (needs_separator(folder)) out += separator;
  out += name;
  return out;
}

}  // namespace quillmere::web
