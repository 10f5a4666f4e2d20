#include "http/framing.hpp"

#include "text/ascii.hpp"

namespace quillmere::http {
namespace {

/// HTTP/1.1 as Beast numbers versions (major * 10 + minor).
constexpr unsigned http_1_1 = 11;

}  // namespace

// Beast reads a body as chunked only when chunked is the last coding, and
// takes any other list for a request without a body, whose bytes would then
// be read as the next request: such lists are refused here instead.
Framing check_transfer_coding(std::string_view codings) {
  int chunked = 0;
  bool chunked_last = false;
  bool other = false;
  while (!codings.empty()) {
    const std::size_t comma = codings.find(',');
    const std::string_view coding = text::trim(codings.substr(0, comma), text::http_whitespace);
    codings = comma == std::string_view::npos ? std::string_view{} : codings.substr(comma + 1);
    if (coding.empty()) continue;  // the list rule allows empty elements
    chunked_last = text::iequals(coding, "chunked");
    if (chunked_last) {
      ++chunked;
    } else {
      other = true;
    }
  }
  // Chunked anywhere but last, or twice, leaves the body's end unknown
  // whatever the other codings are; only a body whose chunks can be found is
  // refused for a coding the server cannot undo.
  if (chunked > 1 || (chunked == 1 && !chunked_last)) return Framing::bad_request;
  if (other) return Framing::not_implemented;
  return Framing::readable;
}

bool wants_continue(std::string_view expect, unsigned version) {
  return version >= http_1_1 && text::iequals(expect, "100-continue");
}

}  // namespace quillmere::http
