/*
 * Lower-cases, compares and trims text; the trim functions return views into the caller's text,
 * which must outlive them.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace quillmere::text {

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return to_lower(c); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

std::string_view trim_left(std::string_view s, std::string_view whitespace) {
  const std::size_t first = s.find_first_not_of(whitespace);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view trim(std::string_view s, std::string_view whitespace) {
  s = trim_left(s, whitespace);
  // For text of whitespace only, find_last_not_of returns npos, and npos + 1 wraps to 0, which
  // gives an empty view.
  return s.substr(0, s.find_last_not_of(whitespace) + 1);
}

}  // namespace quillmere::text
