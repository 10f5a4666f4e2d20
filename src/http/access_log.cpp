#include "http/access_log.hpp"

#include <cstdio>
#include <string>

#include "platform/console.hpp"
#include "text/escape.hpp"

namespace quillmere::http {
namespace {

// A target can hold anything a client typed; control bytes and quotes are
// shown escaped so a line can never forge another or drive the terminal.
void append_printable(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (text::is_control(c) || c == '"' || c == '\\') {
      text::append_hex_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

void log_access(const AccessRecord& record) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(record.elapsed).count();
  char tail[96];
  std::snprintf(tail, sizeof tail, " HTTP/%u.%u\" %u %llu %lld.%lldms\n", record.version / 10,
                record.version % 10, record.status, static_cast<unsigned long long>(record.bytes),
                static_cast<long long>(micros / 1000), static_cast<long long>(micros % 1000 / 100));
  std::string line;
  line.reserve(64 + record.target.size());
  line += record.client;
  line += " \"";
  append_printable(line, record.method.empty() ? std::string_view("-") : record.method);
  line += ' ';
  append_printable(line, record.target.empty() ? std::string_view("-") : record.target);
  line += tail;
  platform::write_console(platform::ConsoleStream::out, line);
}

}  // namespace quillmere::http
