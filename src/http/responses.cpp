#include "http/responses.hpp"

#include <charconv>

#include "http/embedding_rules.hpp"

namespace quillmere::http {
namespace {

std::string_view reason_text(bhttp::status status) {
  switch (status) {
    case bhttp::status::bad_request:
      return "Bad request: the request is malformed or incomplete.";
    case bhttp::status::forbidden:
      return "Forbidden: this server only answers its own pages on this computer.";
    case bhttp::status::not_found:
      return "Not found.";
    case bhttp::status::method_not_allowed:
      return "Method not allowed.";
    case bhttp::status::payload_too_large:
      return "Payload too large.";
    case bhttp::status::request_header_fields_too_large:
      return "Request header fields too large.";
    case bhttp::status::range_not_satisfiable:
      return "Range not satisfiable.";
    case bhttp::status::not_implemented:
      return "Not implemented: request bodies are read as they are or chunked.";
    case bhttp::status::service_unavailable:
      return "Service unavailable: the server is out of resources for the moment; try again.";
    default:
      return "Internal server error.";
  }
}

}  // namespace

TextResponse stock_reply(bhttp::status status, const Request& request, bool keep_alive,
                         std::string_view text) {
  TextResponse res{status, request.version()};
  res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  forbid_embedding(res, Sandbox::no);
  res.keep_alive(keep_alive && request.keep_alive());
  res.body() = std::string(text.empty() ? reason_text(status) : text) + "\n";
  res.prepare_payload();
  if (request.method() == bhttp::verb::head) res.body().clear();
  return res;
}

TextResponse html_reply(std::string page, const Request& request, bool keep_alive) {
  TextResponse res{bhttp::status::ok, request.version()};
  res.set(bhttp::field::content_type, "text/html; charset=utf-8");
  res.set(bhttp::field::cache_control, "no-store");
  forbid_embedding(res, Sandbox::no);
  res.keep_alive(keep_alive && request.keep_alive());
  res.body() = std::move(page);
  res.prepare_payload();
  if (request.method() == bhttp::verb::head) res.body().clear();
  return res;
}

std::string html_page_head(std::size_t length, unsigned version, bool keep_alive) {
  std::string head;
  head.reserve(320);
  head += "HTTP/";
  head += static_cast<char>('0' + version / 10 % 10);
  head += '.';
  head += static_cast<char>('0' + version % 10);
  head += " 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n";
  head += embedding_header_lines(Sandbox::no);
  // What Beast's keep_alive() sets: only what differs from the version's own
  // default is said.
  if (version >= 11 && !keep_alive) head += "Connection: close\r\n";
  if (version < 11 && keep_alive) head += "Connection: keep-alive\r\n";
  head += "Content-Length: ";
  char digits[24];
  head.append(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
  head += "\r\n\r\n";
  return head;
}

}  // namespace quillmere::http
