/*
 * Checks the UTF-8 helpers on well-formed and broken bytes: measuring the first sequence,
 * validating a whole text, decoding one character, and the two ways of making valid text out of
 * other bytes. The tables keep to the edges of what is allowed, since a wrong range check shows
 * there first.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace quillmere::text {
namespace {

/// U+FFFD in UTF-8.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

TEST(Utf8, AcceptsWellFormedSequencesOnly) {
  struct Case {
    const char* what;
    std::string_view bytes;
    std::size_t first_length;  ///< utf8_sequence_length of the bytes
  };
  // The valid rows are the ends of the allowed ranges and the broken ones lie just past them: ED
  // 9F BF is accepted, ED A0 80 is a surrogate. The NUL row states its length, because a plain
  // literal would give an empty view.
  const Case cases[] = {
      {"ASCII", "a", 1},
      {"NUL", std::string_view("\0", 1), 1},
      {"two bytes, lowest", "\xC2\x80", 2},
      {"two bytes, highest", "\xDF\xBF", 2},
      {"three bytes, lowest", "\xE0\xA0\x80", 3},
      {"last before the surrogates", "\xED\x9F\xBF", 3},
      {"first after the surrogates", "\xEE\x80\x80", 3},
      {"four bytes, lowest", "\xF0\x90\x80\x80", 4},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
      {"overlong two bytes", "\xC0\xAF", 0},
      {"overlong C1 lead", "\xC1\xBF", 0},
      {"overlong three bytes", "\xE0\x9F\xBF", 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead F5", "\xF5\x80\x80\x80", 0},
      {"lone continuation", "\x80", 0},
      {"cut short", "\xE2\x86", 0},
      {"continuation missing", "\xE2\x41\x92", 0},
      {"FF", "\xFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8_sequence_length(c.bytes), c.first_length);
    // Each row is either one whole sequence or starts with none, and no row is empty, so the text
    // is valid exactly when its first sequence covers it.
    EXPECT_EQ(is_utf8(c.bytes), c.first_length == c.bytes.size());
    const std::string shown = replace_invalid_utf8(c.bytes);
    EXPECT_TRUE(is_utf8(shown));
    // Well-formed input must come back unchanged; for broken input only the validity of the result
    // is checked here.
    if (c.first_length > 0) {
      EXPECT_EQ(shown, c.bytes);
    }
  }
}

TEST(Utf8, DecodesTheFirstCharacterOrNone) {
  struct Case {
    std::string_view text;
    char32_t value;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xc3\xa9x", 0xe9, 2},
      {"\xe2\x80\xa8", 0x2028, 3},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\xc0\xaf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},  // a surrogate
      {"\xe2\x80", 0, 0},      // cut short
  };
  for (const Case& c : cases) {
    const CodePoint point = decode_code_point(c.text);
    EXPECT_EQ(point.length, c.length) << c.text;
    // A length of 0 means that nothing was decoded, so the value is compared only for rows with a
    // character.
    if (c.length) {
      EXPECT_EQ(unsigned(point.value), unsigned(c.value)) << c.text;
    }
  }
}

TEST(Utf8, ConvertsOtherBytesToUtf8) {
  struct Case {
    std::string_view bytes, replaced, from_latin1;
  };
  // The byte E9 alone is a lead without its continuations, so it is replaced; read as Latin-1 it
  // is U+00E9, which gives C3 A9. The valid arrow E2 86 92 is kept by the first conversion, but
  // the second turns each of its three bytes into a character of two.
  const Case cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"caf\xE9", "caf\xEF\xBF\xBD", "caf\xC3\xA9"},
      {"a\xE2\x86\x92z", "a\xE2\x86\x92z", "a\xC3\xA2\xC2\x86\xC2\x92z"},
      // Each byte that starts no sequence is replaced on its own, and the
      // bytes after it are read afresh.
      {"\xE2\x86", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xC3\xA2\xC2\x86"},
      {"\xC0\xAFx", "\xEF\xBF\xBD\xEF\xBF\xBDx", "\xC3\x80\xC2\xAFx"},
      {"\xFF\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9", "\xC3\xBF\xC3\x83\xC2\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.bytes), c.replaced) << c.bytes;
    EXPECT_EQ(latin1_to_utf8(c.bytes), c.from_latin1) << c.bytes;
  }
  EXPECT_EQ(replace_invalid_utf8("\x80"), replacement);
}

}  // namespace
}  // namespace quillmere::text
