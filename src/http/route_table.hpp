// Looking a request up in a route table by method and path.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillmere::http {

/// One row of a route table: what it matches, what answers it, and what the
/// request must pass before its body is read.
template <class Handler>
struct Route {
  std::string_view method;
  std::string_view path;  ///< exact path, or a prefix when `prefix` is set
  bool prefix;
  Handler handler;
  /// The route reads the request body; after a body on any other route the
  /// connection cannot be reused.
  bool reads_body = false;
  /// The route changes what the folder holds, so a request from another
  /// site's page is refused before anything is read.
  bool origin_guarded = false;
};

/// What a lookup found: the route, or none. With none, `allow` names the
/// methods the path does take (answered 405), or is empty when no route has
/// the path at all (answered 404).
template <class Handler>
struct RouteMatch {
  const Route<Handler>* route = nullptr;
  std::string_view allow;
};

/// The first route whose method and path fit; HEAD is answered wherever GET is.
template <class Handler, std::size_t N>
RouteMatch<Handler> match_route(const std::array<Route<Handler>, N>& table, std::string_view method,
                                std::string_view path) {
  RouteMatch<Handler> match;
  for (const Route<Handler>& route : table) {
    if (route.prefix ? !path.starts_with(route.path) : path != route.path) continue;
    if (method == route.method || (method == "HEAD" && route.method == "GET")) {
      return {&route, {}};
    }
    match.allow = route.method == "GET" ? "GET, HEAD" : route.method;
  }
  return match;
}

}  // namespace quillmere::http
