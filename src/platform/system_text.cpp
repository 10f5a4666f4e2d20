/*
 * Formats a code point as a backslash escape whose width grows with its value.
 */
#include "platform/system_text.hpp"

#include <cstdio>

namespace quillmere::platform {

std::string escaped_code_point(char32_t code_point) {
  char buffer[16];
  const auto value = static_cast<unsigned long>(code_point);
  if (code_point < 0x100) {
    std::snprintf(buffer, sizeof buffer, "\\x%02lx", value);
  } else if (code_point < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04lx", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08lx", value);
  }
  return buffer;
}

}  // namespace quillmere::platform
