/*
 * Checks the application's route table by looking up method and path pairs and comparing the
 * handler found, without running any handler.
 */
#include "http/handlers.hpp"

#include <gtest/gtest.h>

namespace quillmere::http {
namespace {

TEST(RouteTable, DispatchesByMethodAndPath) {
  struct Case {
    std::string_view method, path;
    Handler handler;  // nullptr: no route takes the request
    std::string_view allow;
  };
  // A nonempty allow means the path exists but not for that method, so it names the methods that
  // would work. An unknown path leaves it empty. The uploads route needs its slash: neither
  // /uploads nor /uploadsx matches.
  const Case cases[] = {
      {"GET", "/", &serve_index_page, ""},
      {"HEAD", "/", &serve_index_page, ""},
      {"GET", "/uploads/a.txt", &serve_stored_file, ""},
      {"HEAD", "/uploads/a.txt", &serve_stored_file, ""},
      {"POST", "/upload", &receive_upload_form, ""},
      {"GET", "/report", &serve_inventory, ""},
      {"HEAD", "/report", &serve_inventory, ""},
      {"GET", "/upload", nullptr, "POST"},
      {"POST", "/report", nullptr, "GET, HEAD"},
      {"POST", "/", nullptr, "GET, HEAD"},
      {"GET", "/uploads", nullptr, ""},
      {"GET", "/nope", nullptr, ""},
      {"GET", "/uploadsx", nullptr, ""},
      {"POST", "/uploadsx", nullptr, ""},
      {"GET", "/report/", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    RouteMatch<Handler> match = match_route(app, c.method, c.path);
    if (c.handler) {
      // Fatal on purpose, because the next line dereferences the optional.
      ASSERT_TRUE(match.handler.has_value());
      EXPECT_EQ(*match.handler, c.handler);
    } else {
      EXPECT_FALSE(match.handler.has_value());
    }
    EXPECT_EQ(match.allow, c.allow);
  }
}

}  // namespace
}  // namespace quillmere::http
