#include "http/access_line.hpp"

#include <cstdio>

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

}  // namespace

std::string access_line(const AccessRecord& record) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count();
  char status[16] = "-";
  if (!record.client_left) std::snprintf(status, sizeof status, "%u", record.status);
  char tail[128];
  std::snprintf(tail, sizeof tail, " HTTP/%u.%u\" %s %llu %lld.%lldms%s\n", record.version / 10,
                record.version % 10, status, static_cast<unsigned long long>(record.bytes),
                static_cast<long long>(micros / 1000), static_cast<long long>(micros % 1000 / 100),
                record.client_left ? " (client left)" : "");
  std::string line;
  line.reserve(64 + record.target.size());
  line += record.client;
  line += " \"";
  append_printable(line, record.method.empty() ? std::string_view("-") : record.method);
  line += ' ';
  append_printable(line, record.target.empty() ? std::string_view("-") : record.target);
  line += tail;
  return line;
}

}  // namespace quillmere::http
