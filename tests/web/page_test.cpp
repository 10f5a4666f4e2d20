#include "web/page.hpp"

#include <gtest/gtest.h>

#include "support/pages.hpp"

namespace quillmere::web {
namespace {

TEST(EscapeHtml, ReplacesTheFiveMarkupCharactersOnly) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#x27;"},
      {"&amp;", "&amp;amp;"},  // already-escaped text is escaped again
      {"a \u2192 b", "a \u2192 b"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_html(c.text), c.expected) << c.text;
}

TEST(RenderListPage, EscapesEachLineButNotTheTitle) {
  EXPECT_EQ(render_list_page("<b>Upload Report</b>", {"SUCCESS: a&b.txt", "FAIL: <x>"}),
            test::list_page("<b>Upload Report</b>", {"SUCCESS: a&amp;b.txt", "FAIL: &lt;x&gt;"}));
}

TEST(RenderListPage, EmptyListKeepsTheListElement) {
  const std::string page = render_list_page("Upload Report", {});
  EXPECT_EQ(page, test::list_page("Upload Report", {}));
  EXPECT_NE(page.find("<ul></ul>"), std::string::npos) << page;
}

}  // namespace
}  // namespace quillmere::web
