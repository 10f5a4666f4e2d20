/*
 * Checks that the index page matches the expected form page for a given target folder, and that
 * the folder's text reaches the HTML exactly as configured.
 */
#include "web/index_page.hpp"

#include <gtest/gtest.h>

#include "support/pages.hpp"

namespace quillmere::web {
namespace {

TEST(BuildIndexPage, IsTheSixteenLineFormPage) {
  EXPECT_EQ(build_index_page("C:\\Temp\\default_uploads"),
            test::index_page("C:\\Temp\\default_uploads"));
}

TEST(BuildIndexPage, InsertsTheTargetFolderUnescaped) {
  const std::string page = build_index_page("/srv/a&b <c>");
  EXPECT_NE(page.find("\n  <p>Files will be saved to: /srv/a&b <c></p>\n"), std::string::npos)
      << page;
}

}  // namespace
}  // namespace quillmere::web
