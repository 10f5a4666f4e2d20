#include "http/access_line.hpp"

#include <charconv>

#include "text/escape.hpp"

namespace quillmere::http {
namespace {

// A target can hold anything a client typed; control bytes, quotes and every
// byte outside ASCII (C1 controls and U+2028 among them) are shown escaped,
// so a line can never forge another or drive the terminal.
void append_printable(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (text::is_control(c) || c >= 0x80 || c == '"' || c == '\\') {
      text::append_hex_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

template <typename Number>
void append_number(std::string& out, Number n) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace

// Written once for every request, so made with no formatting pass: a tenth
// of a serving thread's own work for a small page went to printf's.
std::string access_line(const AccessRecord& record) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count();
  std::string line;
  line.reserve(96 + record.target.size());
  line += record.client;
  line += " \"";
  append_printable(line, record.method.empty() ? std::string_view("-") : record.method);
  line += ' ';
  append_printable(line, record.target.empty() ? std::string_view("-") : record.target);
  line += " HTTP/";
  line += static_cast<char>('0' + record.version / 10 % 10);
  line += '.';
  line += static_cast<char>('0' + record.version % 10);
  line += "\" ";
  if (record.client_left) {
    line += '-';
  } else {
    append_number(line, record.status);
  }
  line += ' ';
  append_number(line, record.bytes);
  line += ' ';
  append_number(line, micros / 1000);
  line += '.';
  append_number(line, micros % 1000 / 100);
  line += record.client_left ? "ms (client left)\n" : "ms\n";
  return line;
}

}  // namespace quillmere::http
