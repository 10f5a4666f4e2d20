// Any request target: the stored-file route either refuses it or names a
// relative path that cannot climb out of the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/stored_file_path.hpp"

namespace {

bool is_drive(std::string_view segment) {
  return segment.size() >= 2 && segment[1] == ':' &&
         ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

// Walks the path one segment at a time, so ".." fails anywhere, and a doubled or trailing slash
// fails as an empty segment: "a/" yields "a", then "".
bool is_safe_relative(std::string_view path) {
  constexpr auto npos = std::string_view::npos;
  if (path.empty() || path.front() == '/' || path.find('\0') != npos) return false;
  for (std::size_t start = 0, index = 0;; ++index) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == npos ? npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // Only the first segment can act as a Windows drive: "C:/x" would replace the target folder,
    // while "a/C:" is accepted here.
    if (index == 0 && is_drive(segment)) return false;
    if (slash == npos) return true;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto path = quillmere::web::stored_file_path(target);
  // An empty result is a refusal and passes; only a returned path is judged.
  if (path && !is_safe_relative(*path)) std::abort();
  return 0;
}
