// The forms a request target comes in (RFC 9112, 3.2): the origin form
// ("/uploads/a.txt?v=2") that browsers send, and the absolute form
// ("http://127.0.0.1:8000/uploads/a.txt") that a server must accept too. The
// routes read the origin form; an absolute form carries the authority that
// takes the place of the Host field's value in the checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::http {

/// What the routes and the guards read of a request target.
struct RequestTarget {
  std::string origin_form;               ///< path and query, the path at least "/"
  std::optional<std::string> authority;  ///< host and port of an absolute form
};

/// The target in the form the routes read. A target that is no absolute URI
/// is taken as it is (an origin form, or one that names no route); nullopt,
/// a bad request, for an absolute form that is no "http" URI with a host and
/// no user information.
std::optional<RequestTarget> read_request_target(std::string_view target);

}  // namespace quillmere::http
