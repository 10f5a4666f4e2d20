#include "http/embedding_rules.hpp"

#include <array>
#include <string>

namespace quillmere::http {
namespace {

struct Field {
  std::string_view name;
  std::string_view value;
};

// One policy header, so that both directives are one policy; a stored page
// is also sandboxed, so that it cannot act as one of the server's own pages
// (its opaque origin cannot post uploads as if from the form).
std::array<Field, 3> embedding_fields(Sandbox sandbox) {
  return {{{"Cross-Origin-Resource-Policy", "same-origin"},
           {"X-Frame-Options", "DENY"},
           {"Content-Security-Policy", sandbox == Sandbox::yes ? "sandbox; frame-ancestors 'none'"
                                                               : "frame-ancestors 'none'"}}};
}

std::string lines_of(Sandbox sandbox) {
  std::string lines;
  for (const Field& field : embedding_fields(sandbox)) {
    lines.append(field.name).append(": ").append(field.value).append("\r\n");
  }
  return lines;
}

}  // namespace

void forbid_embedding(bhttp::fields& header, Sandbox sandbox) {
  for (const Field& field : embedding_fields(sandbox)) header.set(field.name, field.value);
}

std::string_view embedding_header_lines(Sandbox sandbox) {
  static const std::string plain = lines_of(Sandbox::no);
  static const std::string sandboxed = lines_of(Sandbox::yes);
  return sandbox == Sandbox::yes ? sandboxed : plain;
}

}  // namespace quillmere::http
