/*
 * Tries the rows of the route table in order, telling an unknown path from a known one asked with
 * the wrong method.
 */
#include "web/routes.hpp"

namespace quillmere::web {
namespace {

bool path_matches(const Route& route, std::string_view path) {
  return route.prefix ? path.starts_with(route.path) : path == route.path;
}

}  // namespace

RouteMatch match_route(std::string_view method, std::string_view path) {
  bool path_known = false;
  std::string_view allow;
  for (const Route& route : app) {
    if (!path_matches(route, path)) continue;
    path_known = true;
    // Kept in case no row accepts the method: DELETE on "/report" ends with "GET, HEAD".
    allow = route.method == "GET" ? "GET, HEAD" : route.method;
    if (method == route.method || (method == "HEAD" && route.method == "GET")) {
      return {RouteMatch::found, route.handler, {}};
    }
  }
  // The handler in the two failure results is a filler; `kind` decides.
  if (!path_known) return {RouteMatch::not_found, Handler::index, {}};
  return {RouteMatch::method_not_allowed, Handler::index, allow};
}

}  // namespace quillmere::web
