#include "http/request_target.hpp"

#include <boost/url/parse.hpp>

#include "text/ascii.hpp"

namespace quillmere::http {
namespace {

// Whether `target` starts with a URI scheme and its colon (RFC 3986, 3.1).
bool starts_with_scheme(std::string_view target) {
  if (target.empty() || !text::is_letter(target[0])) return false;
  for (char c : target.substr(1)) {
    if (c == ':') return true;
    if (!text::is_letter(c) && !text::is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<RequestTarget> read_request_target(std::string_view target) {
  // Anything else ("*", a bare word) names no route and is answered so.
  if (!starts_with_scheme(target)) return RequestTarget{std::string(target), std::nullopt};
  auto url = boost::urls::parse_absolute_uri(target);
  // This server speaks plain HTTP only, and a user name belongs to no HTTP
  // URI. A path that does not start right after the authority is a host the
  // parser cut short ("127.0.0.1.evil.com" read as "127.0.0.1").
  if (!url || url->scheme_id() != boost::urls::scheme::http || !url->has_authority() ||
      url->has_userinfo() ||
      (!url->encoded_path().empty() && !url->encoded_path().starts_with('/'))) {
    return std::nullopt;
  }
  RequestTarget read;
  read.origin_form = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
  if (url->has_query()) read.origin_form += "?" + std::string(url->encoded_query());
  read.authority = std::string(url->encoded_host_and_port());
  return read;
}

}  // namespace quillmere::http
