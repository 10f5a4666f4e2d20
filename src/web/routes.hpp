// The route table: every path the server answers, and with what.
#pragma once

#include <array>
#include <string_view>

namespace quillmere::web {

/// What serves a request.
enum class Handler { index, stored_file, upload, report };

/// One row of the route table.
struct Route {
  std::string_view method;
  std::string_view path;  ///< exact path, or a prefix when `prefix` is set
  bool prefix;
  Handler handler;
};

/// The route table, in the order its routes are added.
inline constexpr std::array<Route, 4> app{{
    {"GET", "/", false, Handler::index},
    {"GET", "/uploads/", true, Handler::stored_file},
    {"POST", "/upload", false, Handler::upload},
    {"GET", "/report", false, Handler::report},
}};

/// The outcome of looking a request up in the route table.
struct RouteMatch {
  enum Kind { found, not_found, method_not_allowed } kind;
  Handler handler = Handler::index;
  std::string_view allow;  ///< for method_not_allowed: the Allow header value
};

/// Looks up a request by method and path (the target without its query).
/// HEAD is answered wherever GET is.
RouteMatch match_route(std::string_view method, std::string_view path);

}  // namespace quillmere::web
