/*
 * Checks the ASCII text helpers with tables of inputs and expected results, and the character
 * functions over every byte value. Bytes outside ASCII appear throughout, to pin down that they
 * are neither trimmed, folded nor classified as letters or digits.
 */
#include "text/ascii.hpp"

#include <gtest/gtest.h>

namespace quillmere::text {
namespace {

TEST(Trim, RemovesOnlyItsOwnWhitespaceSet) {
  struct Case {
    std::string_view text, whitespace, left, both;
  };
  // The same characters recur under different sets: "\v\f" stays with http_whitespace but goes
  // with line_whitespace, and CR and LF go only with ascii_whitespace. The "\xA0" literals are
  // split because a hex escape would otherwise swallow the digits after it.
  const Case cases[] = {
      {"", http_whitespace, "", ""},
      {" \t ", http_whitespace, "", ""},
      {" \ta b\t ", http_whitespace, "a b\t ", "a b"},
      {"\va\f", http_whitespace, "\va\f", "\va\f"},
      {"\r\n x \r\n", http_whitespace, "\r\n x \r\n", "\r\n x \r\n"},
      {"\v\f a \t\f", line_whitespace, "a \t\f", "a"},
      {"\r a \n", line_whitespace, "\r a \n", "\r a \n"},
      {"\r\n\t 80 \v\f\r\n", ascii_whitespace, "80 \v\f\r\n", "80"},
      {"\xA0"
       "80\xA0",
       ascii_whitespace,
       "\xA0"
       "80\xA0",
       "\xA0"
       "80\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_left(c.text, c.whitespace), c.left) << '"' << c.text << '"';
    EXPECT_EQ(trim(c.text, c.whitespace), c.both) << '"' << c.text << '"';
  }
}

TEST(Iequals, FoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // '@' and '`', like '[' and '{', differ by 32 just as letter cases do, so folding by that bit
  // alone would fail here.
  const Case cases[] = {
      {"", "", true},
      {"Form-Data", "form-data", true},
      {"LOCALHOST", "localhost", true},
      {"bytes", "bytes=", false},
      {"abc", "abd", false},
      {"@[`{", "`{@[", false},  // neighbours of the letters do not fold
      {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(to_lower("Target_DIR @[`{ \xC3\x89"), "target_dir @[`{ \xC3\x89");
}

TEST(Characters, AreClassifiedAsAscii) {
  for (int i = 0; i < 256; ++i) {
    // Where char is signed, values from 128 up turn negative; the expectations use the int
    // instead.
    const char c = static_cast<char>(i);
    EXPECT_EQ(is_digit(c), i >= '0' && i <= '9') << i;
    EXPECT_EQ(is_letter(c), (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z')) << i;
    EXPECT_EQ(to_lower(c), i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : c) << i;
  }
}

}  // namespace
}  // namespace quillmere::text
