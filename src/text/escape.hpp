// Showing untrusted bytes on one line of a message or the console: a control
// byte could end the line, forge another or drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::text {

/// True for the ASCII control bytes: below 0x20, and DEL (0x7F).
constexpr bool is_control(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

/// Appends `byte` as "\x" and two lower-case hex digits ("\x0a").
void append_hex_escape(std::string& out, unsigned char byte);

/// Appends `code_point` as "\x" and two, "\u" and four, or "\U" and eight
/// lower-case hex digits (below U+0100, below U+10000, above).
void append_code_point_escape(std::string& out, char32_t code_point);

/// `text` on one line: a line feed as "\n", other control bytes as "\x.."
/// escapes, everything else as it is.
std::string on_one_line(std::string_view text);

}  // namespace quillmere::text
