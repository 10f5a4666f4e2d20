/*
 * Checks that text is cut into lines with the right start offsets, and that an offset is mapped
 * back to a line number counted from 1.
 */
#include "text/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::text {
namespace {

TEST(Lines, EndAtLfCrLfOrALoneCrAndAFinalEndOpensNoLine) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
    std::vector<std::size_t> starts;
  };
  // In the fifth row CR LF is one end, so b starts at 3; the lone CR at 4 puts c at 5, and the
  // second LF leaves an empty line at 7.
  const Case cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {0}},
      {"a\n", {"a"}, {0}},
      {"a\nb", {"a", "b"}, {0, 2}},
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}, {0, 3, 5, 7, 8}},
      {"\r\r\n", {"", ""}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> starts;
    for (const Line& line : split_lines(c.text)) {
      lines.push_back(line.text);
      starts.push_back(line.start);
    }
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(starts, c.starts) << c.text;
  }
}

TEST(Lines, NumberTheLineThatHoldsAnOffset) {
  const std::string_view text = "one\r\ntwo\rthree\nfour";
  EXPECT_EQ(line_number_at(text, 0), 1);
  EXPECT_EQ(line_number_at(text, 4), 1);  // the LF of CR LF
  EXPECT_EQ(line_number_at(text, 5), 2);
  EXPECT_EQ(line_number_at(text, 9), 3);
  EXPECT_EQ(line_number_at(text, 15), 4);
  // The text has 19 bytes; an offset beyond them gives the last line.
  EXPECT_EQ(line_number_at(text, 99), 4);
  EXPECT_EQ(line_number_at("", 0), 1);
}

}  // namespace
}  // namespace quillmere::text
