// Looking a request up in a route table by method and path.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillmere::http {

/// One row of a route table.
template <class Handler>
struct Route {
  std::string_view method;
  std::string_view path;  ///< exact path, or a prefix when `prefix` is set
  bool prefix;
  Handler handler;
};

/// What a lookup found: the handler, or none. With none, `allow` names the
/// methods the path does take (answered 405), or is empty when no route has
/// the path at all (answered 404).
template <class Handler>
struct RouteMatch {
  std::optional<Handler> handler;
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
      return {route.handler, {}};
    }
    match.allow = route.method == "GET" ? "GET, HEAD" : route.method;
  }
  return match;
}

}  // namespace quillmere::http
