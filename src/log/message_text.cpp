#include "log/message_text.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace quillmere::logger {
namespace {

// Characters some reader takes as a line end, or a terminal acts upon.
bool needs_escape(char32_t code) {
  return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f) || code == 0x2028 ||
         code == 0x2029;
}

}  // namespace

void append_message_text(std::string& line, std::string_view message) {
  while (!message.empty()) {
    const text::CodePoint point = text::decode_code_point(message);
    if (point.length == 0) {
      // No character at all: the byte is shown by its value.
      text::append_hex_escape(line, static_cast<unsigned char>(message[0]));
      message.remove_prefix(1);
      continue;
    }
    if (needs_escape(point.value)) {
      text::append_code_point_escape(line, point.value);
    } else {
      line.append(message.substr(0, point.length));
    }
    message.remove_prefix(point.length);
  }
}

}  // namespace quillmere::logger
