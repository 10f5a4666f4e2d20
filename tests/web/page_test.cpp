/*
 * Checks the HTML helpers behind the list pages: the escaping of text, the page rendered as one
 * string, and the same page produced in pieces by a stream. The rendered page is compared with an
 * independently built one and then serves as the reference for the stream.
 */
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
  // The expected items are written already escaped, while the title keeps its tags on both sides.
  EXPECT_EQ(render_list_page("<b>Upload Report</b>", {"SUCCESS: a&b.txt", "FAIL: <x>"}),
            test::list_page("<b>Upload Report</b>", {"SUCCESS: a&amp;b.txt", "FAIL: &lt;x&gt;"}));
}

TEST(RenderListPage, EmptyListKeepsTheListElement) {
  const std::string page = render_list_page("Upload Report", {});
  EXPECT_EQ(page, test::list_page("Upload Report", {}));
  EXPECT_NE(page.find("<ul></ul>"), std::string::npos) << page;
}

// The page handed out piece by piece must be the whole page, byte for byte,
// wherever the pieces end.
TEST(ListPageStream, GivesThePageThatRenderListPageGives) {
  // The 300 ampersands grow to 1500 characters once escaped, so a single line has to be split over
  // many of the smaller pieces.
  const std::vector<std::vector<std::string>> pages = {
      {}, {"one & only"}, {"a<b", "", "\"quoted\" 'x'", std::string(300, '&')}};
  for (const std::vector<std::string>& lines : pages) {
    const std::string whole = render_list_page("Upload Report", lines);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, whole.size()}) {
      SCOPED_TRACE(testing::Message() << lines.size() << " lines, pieces of " << piece);
      ListPageStream stream("Upload Report", lines.size(),
                            [&lines](std::size_t i) { return lines[i]; });
      std::string page, out;
      // Clearing out after each piece makes page the plain sequence of pieces, and leaves out
      // empty for the checks after the end.
      while (stream.next(out, piece)) {
        page += out;
        out.clear();
      }
      EXPECT_EQ(page, whole);
      // Asking again after the end must still give false and add nothing.
      EXPECT_FALSE(stream.next(out, piece));
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
}  // namespace quillmere::web
