#include "log/message_text.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace quillmere::logger {
namespace {

// The code point of a well-formed sequence of `length` bytes.
char32_t code_point(std::string_view sequence, std::size_t length) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
  }
  return code;
}

// Characters some reader takes as a line end, or a terminal acts upon.
bool needs_escape(char32_t code) {
  return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f) || code == 0x2028 ||
         code == 0x2029;
}

// "\x" and two digits below U+0100, "\u" and four above; nothing escaped
// lies beyond U+FFFF.
void append_escape(std::string& line, char32_t code) {
  if (code < 0x100) {
    text::append_hex_escape(line, static_cast<unsigned char>(code));
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  line += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) line += hex[(code >> shift) & 0xf];
}

}  // namespace

void append_message_text(std::string& line, std::string_view message) {
  while (!message.empty()) {
    const std::size_t length = text::utf8_sequence_length(message);
    if (length == 0) {
      // No character at all: the byte is shown by its value.
      text::append_hex_escape(line, static_cast<unsigned char>(message[0]));
      message.remove_prefix(1);
      continue;
    }
    const char32_t code = code_point(message, length);
    if (needs_escape(code)) {
      append_escape(line, code);
    } else {
      line.append(message.substr(0, length));
    }
    message.remove_prefix(length);
  }
}

}  // namespace quillmere::logger
