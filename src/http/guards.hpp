// Request guards that keep other web pages away from a loopback-only server.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::http {

enum class Verdict { pass, bad_request, forbidden };

/// DNS-rebinding defence: the Host header (empty when absent) must name
/// 127.0.0.1, localhost or [::1], with any port, case-insensitively. A missing
/// Host is a bad request on HTTP/1.1 (version 11) and passes on HTTP/1.0; more
/// than one Host field is always a bad request, since parties could disagree on it.
Verdict check_host(std::string_view host, std::size_t host_fields, unsigned version);

/// Cross-site form defence for requests that change state: with a
/// Sec-Fetch-Site header only "same-origin" and "none" pass; otherwise an Origin
/// header (even "null") must name the same host and port as `host`; a request
/// with neither header passes. The `_present` flags tell a header that is
/// absent from one sent empty.
Verdict check_origin(std::string_view sec_fetch_site, bool sec_fetch_site_present,
                     std::string_view origin, bool origin_present, std::string_view host);

}  // namespace quillmere::http
