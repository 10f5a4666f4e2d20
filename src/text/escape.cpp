#include "text/escape.hpp"

namespace quillmere::text {

namespace {

constexpr char hex[] = "0123456789abcdef";

}  // namespace

void append_hex_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 0xf];
}

void append_code_point_escape(std::string& out, char32_t code_point) {
  const int digits = code_point < 0x100 ? 2 : code_point < 0x10000 ? 4 : 8;
  out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += hex[(code_point >> shift) & 0xf];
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
