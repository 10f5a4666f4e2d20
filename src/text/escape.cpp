/*
 * Copies text byte by byte, swapping control bytes for visible escapes.
 */
#include "text/escape.hpp"

namespace quillmere::text {

void append_hex_escape(std::string& out, unsigned char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  // The high four bits pick the first digit and the low four the second, so 0x1f gives "1" then
  // "f".
  out += hex[byte >> 4];
  out += hex[byte & 0xf];
}

std::string on_one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before is_control, which also holds for a line feed and would turn it into "\x0a".
    if (c == '\n') {
      out += "\\n";
    } else if (is_control(byte)) {
      append_hex_escape(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quillmere::text
