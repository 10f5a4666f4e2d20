/*
 * Checks, from tables of inputs and expected texts, how single bytes, whole strings and code
 * points are turned into visible backslash escapes.
 */
#include "text/escape.hpp"

#include <gtest/gtest.h>

namespace quillmere::text {
namespace {

TEST(HexEscape, ShowsEachByteAsTwoLowerCaseDigits) {
  struct Case {
    unsigned char byte;
    bool control;
    std::string_view escaped;
  };
  const Case cases[] = {
      {0x00, true, "\\x00"},  {0x0a, true, "\\x0a"},  {0x1b, true, "\\x1b"},  {0x1f, true, "\\x1f"},
      {0x20, false, "\\x20"}, {'"', false, "\\x22"},  {0x7e, false, "\\x7e"}, {0x7f, true, "\\x7f"},
      {0x80, false, "\\x80"}, {0xff, false, "\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(is_control(c.byte), c.control);
    // Starting from text that is already there shows that the escape is appended and nothing
    // before it is lost.
    std::string out = "ab";
    append_hex_escape(out, c.byte);
    EXPECT_EQ(out, "ab" + std::string(c.escaped));
  }
}

TEST(OnOneLine, EscapesWhatWouldBreakTheLine) {
  using namespace std::literals;
  struct Case {
    std::string_view text, shown;
  };
  // LF gets its short form, while CR, NUL, ESC and DEL get hex and the UTF-8 bytes of the last row
  // pass unchanged. The sv suffix carries the third text past its NUL, where a plain literal would
  // end.
  const Case cases[] = {
      {"plain", "plain"},
      {"two\nlines", "two\\nlines"},
      {"cr\r nul\0 esc\x1b del\x7f"sv, "cr\\x0d nul\\x00 esc\\x1b del\\x7f"},
      {"caf\xc3\xa9 %(x)s", "caf\xc3\xa9 %(x)s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(on_one_line(c.text), c.shown);
  }
}

TEST(CodePointEscape, UsesTheShortestOfItsThreeWidths) {
  struct Case {
    char32_t code_point;
    std::string_view shown;
  };
  // The rows sit on both sides of each change of width: 0xff takes two digits, 0x100 and 0xffff
  // four, 0x10000 eight.
  const Case cases[] = {
      {0x0a, "\\x0a"},     {0xff, "\\xff"},          {0x100, "\\u0100"},        {0x2028, "\\u2028"},
      {0xffff, "\\uffff"}, {0x10000, "\\U00010000"}, {0x10ffff, "\\U0010ffff"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_code_point_escape(out, c.code_point);
    EXPECT_EQ(out, "x" + std::string(c.shown)) << std::hex << unsigned(c.code_point);
  }
}

}  // namespace
}  // namespace quillmere::text
