#include "log/message_text.hpp"

#include <cstdint>

namespace quillmere::logger {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// One decoded UTF-8 sequence; `length` 0 when the bytes are no well-formed
// sequence (overlong, a surrogate, above U+10FFFF, cut short).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

bool is_continuation(unsigned char c) {
  return (c & 0xc0) == 0x80;
}

Decoded decode(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80   ? 1
                       : lead < 0xc2 ? 0
                       : lead < 0xe0 ? 2
                       : lead < 0xf0 ? 3
                       : lead < 0xf5 ? 4
                                     : 0;
  if (length == 0 || length > text.size()) return {};
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_continuation(c)) return {};
    code = (code << 6) | (c & 0x3f);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {code, length};
}

// Characters some reader takes as a line end or a terminal acts upon.
bool needs_escape(char32_t code) {
  return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f) || code == 0x2028 ||
         code == 0x2029;
}

void append_escape(std::string& line, char32_t code) {
  const int digits = code < 0x100 ? 2 : code < 0x10000 ? 4 : 8;
  line += '\\';
  line += digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    line += hex_digits[(code >> shift) & 0xf];
}

}  // namespace

void append_message_text(std::string& line, std::string_view message) {
  while (!message.empty()) {
    Decoded next = decode(message);
    if (next.length == 0) {
      append_escape(line, static_cast<unsigned char>(message[0]));
      message.remove_prefix(1);
      continue;
    }
    if (needs_escape(next.code)) {
      append_escape(line, next.code);
    } else {
      line.append(message.substr(0, next.length));
    }
    message.remove_prefix(next.length);
  }
}

}  // namespace quillmere::logger
