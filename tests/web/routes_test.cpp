/*
 * Checks how a method and a path are matched to a handler. A known path with the wrong method is
 * told apart from an unknown path, and the allow text then names the methods that would work.
 */
#include "web/routes.hpp"

#include <gtest/gtest.h>

namespace quillmere::web {
namespace {

TEST(MatchRoute, DispatchesByMethodAndPath) {
  struct Case {
    std::string_view method, path;
    RouteMatch::Kind kind;
    Handler handler;  // checked when found
    std::string_view allow;
  };
  // HEAD is accepted wherever GET is. "/uploads" without its final slash and "/uploadsx" match
  // neither the stored files nor "/upload", whatever the method.
  const Case cases[] = {
      {"GET", "/", RouteMatch::found, Handler::index, ""},
      {"HEAD", "/", RouteMatch::found, Handler::index, ""},
      {"GET", "/uploads/a.txt", RouteMatch::found, Handler::stored_file, ""},
      {"HEAD", "/uploads/a.txt", RouteMatch::found, Handler::stored_file, ""},
      {"POST", "/upload", RouteMatch::found, Handler::upload, ""},
      {"GET", "/report", RouteMatch::found, Handler::report, ""},
      {"HEAD", "/report", RouteMatch::found, Handler::report, ""},
      {"GET", "/upload", RouteMatch::method_not_allowed, Handler::index, "POST"},
      {"POST", "/report", RouteMatch::method_not_allowed, Handler::index, "GET, HEAD"},
      {"POST", "/", RouteMatch::method_not_allowed, Handler::index, "GET, HEAD"},
      {"GET", "/uploads", RouteMatch::not_found, Handler::index, ""},
      {"GET", "/nope", RouteMatch::not_found, Handler::index, ""},
      {"GET", "/uploadsx", RouteMatch::not_found, Handler::index, ""},
      {"POST", "/uploadsx", RouteMatch::not_found, Handler::index, ""},
      {"GET", "/report/", RouteMatch::not_found, Handler::index, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    RouteMatch match = match_route(c.method, c.path);
    EXPECT_EQ(match.kind, c.kind);
    // In the other rows Handler::index only fills the field, so it is not compared. The allow text
    // is compared in every row and must be empty unless the method was refused.
    if (c.kind == RouteMatch::found) {
      EXPECT_EQ(match.handler, c.handler);
    }
    EXPECT_EQ(match.allow, c.allow);
  }
}

}  // namespace
}  // namespace quillmere::web
