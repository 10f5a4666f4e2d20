// Any bytes as a request head, read by Beast's parser as the server reads
// it, then judged by the Host and Origin guards, and its Content-Type's
// boundary taken. A head that passes must name a loopback host, an upload
// that passes must come from this origin, and a boundary must be one the
// parser can use: each is checked against the rule written out plainly here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "http/form_boundary.hpp"
#include "http/guards.hpp"

namespace {

namespace bhttp = boost::beast::http;
using quillmere::http::Verdict;

// The server refuses heads beyond this size.
constexpr std::uint32_t header_limit_bytes = 16 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

bool is_digits(std::string_view s, std::size_t max) {
  return !s.empty() && s.size() <= max &&
         s.find_first_not_of("0123456789") == std::string_view::npos;
}

// One of the three loopback names, then nothing or ":" and one to five digits.
bool is_loopback_authority(std::string_view host) {
  const std::string h = lower(host);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!std::string_view(h).starts_with(name)) continue;
    const std::string_view rest = std::string_view(h).substr(name.size());
    if (rest.empty() || (rest[0] == ':' && is_digits(rest.substr(1), 5))) return true;
  }
  return false;
}

// RFC 2046: one to 70 of its boundary characters, the last no space.
bool is_boundary(std::string_view b) {
  constexpr std::string_view extra = "'()+_,-./:=? ";
  for (const char c : b) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return !b.empty() && b.size() <= 70 && b.back() != ' ';
}

// An upload's body is parsed with the boundary its Content-Type names.
void check_content_type(const bhttp::request<bhttp::empty_body>& request) {
  const auto boundary = quillmere::http::form_boundary(request[bhttp::field::content_type]);
  if (boundary && !is_boundary(*boundary)) std::abort();
}

void check_head(const bhttp::request<bhttp::empty_body>& request) {
  check_content_type(request);
  const std::string_view host = request[bhttp::field::host];
  const std::size_t host_fields = request.count(bhttp::field::host);
  const Verdict host_verdict = quillmere::http::check_host(host, host_fields, request.version());
  const bool host_expected =
      host_fields == 1 ? is_loopback_authority(host) : host_fields == 0 && request.version() < 11;
  if ((host_verdict == Verdict::pass) != host_expected) std::abort();
  if (host_verdict != Verdict::pass) return;

  const bool has_site = request.count(bhttp::field::sec_fetch_site) > 0;
  const bool has_origin = request.count(bhttp::field::origin) > 0;
  const std::string_view site = request[bhttp::field::sec_fetch_site];
  const std::string_view origin = request[bhttp::field::origin];
  const Verdict verdict = quillmere::http::check_origin(site, has_site, origin, has_origin, host);
  bool expected = true;
  if (has_site) {
    expected = lower(site) == "same-origin" || lower(site) == "none";
  } else if (has_origin) {
    const std::string o = lower(origin);
    expected = !host.empty() && (o == "http://" + lower(host) || o == "https://" + lower(host));
  }
  if ((verdict == Verdict::pass) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(header_limit_bytes);
  parser.eager(false);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (!ec && parser.is_header_done()) check_head(parser.get());
  return 0;
}
