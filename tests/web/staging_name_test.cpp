/*
 * Pins down the staging name format from three sides: the check that recognises it, the generator
 * of fresh names and the spelling of a given number. Generator and check must agree, since a fresh
 * name the check rejected would not be treated as a staging name.
 */
#include "web/staging_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using quillmere::web::is_staging_name;
using quillmere::web::make_staging_name;
using quillmere::web::staging_name;

namespace {

TEST(StagingName, OnlyTheExactFormIsAStagingName) {
  struct Case {
    const char* name;
    bool staging;
  };
  const Case cases[] = {
      {".quillmere-0123456789abcdef.part", true},
      {".quillmere-ffffffffffffffff.part", true},
      {".quillmere-notes.part", false},
      {".quillmere-0123456789ABCDEF.part", false},   // upper-case digits
      {".quillmere-0123456789abcde.part", false},    // 15 digits
      {".quillmere-0123456789abcdef0.part", false},  // 17 digits
      {".quillmere-0123456789abcdeg.part", false},
      {".quillmere-12-3-456.part", false},
      {".quillmere-0123456789abcdef.part.txt", false},
      {"quillmere-0123456789abcdef.part", false},
      {".quillmere-0123456789abcdef.PART", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_staging_name(c.name), c.staging) << c.name;
}

TEST(StagingName, FreshNamesAreStagingNamesAndDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string name = make_staging_name();
    EXPECT_TRUE(is_staging_name(name)) << name;
    seen.insert(name);
  }
  // A set drops duplicates, so one repeated name would leave 999 or fewer.
  EXPECT_EQ(seen.size(), 1000u);
}

// A staging number is spelled back to the same name, low digit first.
TEST(StagingName, NumbersSpellTheirNames) {
  EXPECT_EQ(staging_name(0), ".quillmere-0000000000000000.part");
  // The lowest four bits of 0x1f give f and the next four give 1; fourteen zeros then fill the
  // name to its sixteen digits.
  EXPECT_EQ(staging_name(0x1f), ".quillmere-f100000000000000.part");
  // With all 64 bits set, each of the sixteen four-bit digits is f, so the largest number still
  // fits the fixed width.
  EXPECT_EQ(staging_name(~std::uint64_t{0}), ".quillmere-ffffffffffffffff.part");
  EXPECT_NE(staging_name(1), staging_name(2));
}

}  // namespace
