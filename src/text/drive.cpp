/*
 * Looks only at the first characters, checking the length first so empty text gives false.
 */
#include "text/drive.hpp"

#include "text/ascii.hpp"

namespace quillmere::text {

bool starts_with_drive(std::string_view s) {
  return s.size() >= 2 && is_letter(s[0]) && s[1] == ':';
}

bool is_bare_drive(std::string_view s) {
  return s.size() == 2 && starts_with_drive(s);
}

}  // namespace quillmere::text
