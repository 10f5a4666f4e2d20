/*
 * Gives one code point's escape as its own string, through the appending helper.
 */
#include "platform/system_text.hpp"

#include "text/escape.hpp"

namespace quillmere::platform {

std::string escaped_code_point(char32_t code_point) {
  std::string out;
  text::append_code_point_escape(out, code_point);
  return out;
}

}  // namespace quillmere::platform
