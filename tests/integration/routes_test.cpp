// The route table over the wire: the index page and the listen address.
// HEAD, 404, 405, the Host guard and an unread body are decided in process
// (tests/http/request_plan_test.cpp); every route, malformed and oversized
// heads, keep-alive, pipelining and the access lines are served in process,
// each request fed in every way (tests/http/session_test.cpp,
// tests/http/session_console_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"

namespace quillmere::test {
namespace {

/// An ampersand shows that the folder goes into the page unescaped.
constexpr const char* target_folder = "R&D drop";

class RoutesTest : public ::testing::Test {
 protected:
  ServerProcess server_{std::string("[settings]\nport = 0\ntarget_dir = ") + target_folder + "\n"};
};

TEST_F(RoutesTest, IndexPageIsTheSixteenLinesWithTheTargetFolder) {
  Response r = get(server_.port(), "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, index_page(target_folder));
  EXPECT_EQ(header(r, "Content-Type"), "text/html; charset=utf-8");
}

TEST_F(RoutesTest, ListensOnlyOn127001) {
  EXPECT_TRUE(can_connect("127.0.0.1", server_.port()));
  EXPECT_FALSE(can_connect("127.0.0.2", server_.port()));
}

}  // namespace
}  // namespace quillmere::test
