#include "http/guards.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

#include "text/ascii.hpp"

namespace quillmere::http {
namespace {

/// Host names the loopback-only listener answers to; a rebinding page's Host
/// carries its own name instead.
constexpr std::array<std::string_view, 3> loopback_names = {"127.0.0.1", "localhost", "[::1]"};

/// A TCP port has at most five digits.
constexpr std::size_t max_port_digits = 5;

/// HTTP/1.1 as Beast numbers versions (major * 10 + minor).
constexpr unsigned http_1_1 = 11;

bool is_port(std::string_view digits) {
  return !digits.empty() && digits.size() <= max_port_digits &&
         std::ranges::all_of(digits, text::is_digit);
}

bool is_loopback_host(std::string_view host) {
  for (std::string_view name : loopback_names) {
    if (host.size() < name.size() || !text::iequals(host.substr(0, name.size()), name)) continue;
    const std::string_view rest = host.substr(name.size());
    if (rest.empty() || (rest[0] == ':' && is_port(rest.substr(1)))) return true;
  }
  return false;
}

/// True when `origin` is "http(s)://host[:port]" naming the same authority as `host`.
bool origin_matches(std::string_view origin, std::string_view host) {
  auto url = boost::urls::parse_absolute_uri(origin);
  if (!url) return false;  // also "null", which opaque origins send
  const auto scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  // A serialized origin is scheme and authority only.
  if (url->has_userinfo() || !url->encoded_path().empty() || url->has_query()) return false;
  const std::string_view authority = url->encoded_host_and_port();
  return !url->encoded_host().empty() && text::iequals(authority, host);
}

}  // namespace

Verdict check_host(std::string_view host, std::size_t host_fields, unsigned version) {
  if (host_fields > 1) return Verdict::bad_request;
  if (host_fields == 0) return version >= http_1_1 ? Verdict::bad_request : Verdict::pass;
  return is_loopback_host(host) ? Verdict::pass : Verdict::forbidden;
}

Verdict check_origin(std::string_view sec_fetch_site, bool sec_fetch_site_present,
                     std::string_view origin, bool origin_present, std::string_view host) {
  // Browsers set Sec-Fetch-Site themselves and pages cannot forge it, so when
  // it is there it decides alone.
  if (sec_fetch_site_present) {
    return text::iequals(sec_fetch_site, "same-origin") || text::iequals(sec_fetch_site, "none")
               ? Verdict::pass
               : Verdict::forbidden;
  }
  if (!origin_present) return Verdict::pass;  // not a browser, or an old one
  return origin_matches(origin, host) ? Verdict::pass : Verdict::forbidden;
}

}  // namespace quillmere::http
