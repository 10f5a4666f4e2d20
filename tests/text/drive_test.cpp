/*
 * Checks drive prefix detection against a table, separating text that merely starts with a drive
 * from text that is nothing else.
 */
#include "text/drive.hpp"

#include <gtest/gtest.h>

namespace quillmere::text {
namespace {

TEST(Drive, IsALetterAndAColon) {
  struct Case {
    std::string_view text;
    bool starts, bare;
  };
  // '@' and '[' border the capital letters in ASCII. In "\xC3\x89:" the colon is the third byte,
  // so a two-byte letter is no drive.
  const Case cases[] = {
      {"C:", true, true},        {"z:", true, true},      {"C:a.txt", true, false},
      {"c:\\Temp", true, false}, {"", false, false},      {"C", false, false},
      {":", false, false},       {"1:", false, false},    {"@:", false, false},
      {"[:", false, false},      {"CC:", false, false},   {"\xC3\x89:", false, false},
      {" C:", false, false},     {"a.txt", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starts_with_drive(c.text), c.starts) << c.text;
    EXPECT_EQ(is_bare_drive(c.text), c.bare) << c.text;
  }
}

}  // namespace
}  // namespace quillmere::text
