#include "web/stored_file_path.hpp"

#include <iterator>

#include <boost/url/parse.hpp>

#include "platform/path_style.hpp"
#include "text/drive.hpp"

namespace quillmere::web {
namespace {

/// The literal path prefix of the stored-file route, slash included.
constexpr std::string_view route_prefix = "/uploads/";

bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // A "/" here came from %2F and would add a level the checks never saw.
  if (segment.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  if constexpr (platform::windows_paths) {
    // Windows treats "\" as a separator and ":" as a drive or stream marker.
    if (segment.find_first_of("\\:") != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> stored_file_path(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  // The prefix is checked on the raw path because the decoded segments view
  // hides a leading "/." (so "/./uploads/a" would otherwise look like a match).
  if (!url->encoded_path().starts_with(route_prefix)) return std::nullopt;

  const auto segments = url->segments();
  std::string relative;
  // The first segment is "uploads" itself; the prefix check guarantees it.
  for (auto it = std::next(segments.begin()); it != segments.end(); ++it) {
    const std::string segment = *it;
    const bool first = relative.empty();
    if (!is_safe_segment(segment) || (first && text::starts_with_drive(segment)))
      return std::nullopt;
    if (!first) relative += '/';
    relative += segment;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

}  // namespace quillmere::web
