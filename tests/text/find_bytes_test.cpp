#include "text/find_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::text {
namespace {

// Every needle planted at every place of haystacks of every length up to a
// few steps of the block-wise search, in filler that holds the needle's first
// and last bytes at the same distance but not the needle: the answer must be
// the usual search's, also where the needle straddles a step or is cut off
// by the end.
TEST(FindBytes, AnswersAsTheUsualSearchAtEveryPlaceAndLength) {
  const std::string needles[] = {
      "\r", "\r\n", "\r\n-", "\r\n--q", "\r\n--boundary-7MA4YWxk", "\r\n--" + std::string(66, 'b')};
  for (const std::string& needle : needles) {
    // Near misses: first and last byte in place, one byte between them wrong.
    std::string near_miss = needle;
    if (needle.size() > 2) near_miss[needle.size() / 2] = 'x';
    std::string filler;
    while (filler.size() < 300) filler += near_miss + "ab\r";
    for (std::size_t length = 0; length <= 220; ++length) {
      const std::string plain = filler.substr(0, length);
      EXPECT_EQ(find_bytes(plain, needle), std::string_view(plain).find(needle))
          << "needle " << needle.size() << ", length " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::string haystack = plain;
        haystack.replace(at, needle.size(), needle);
        haystack.resize(length);
        ASSERT_EQ(find_bytes(haystack, needle), std::string_view(haystack).find(needle))
            << "needle " << needle.size() << " at " << at << ", length " << length;
      }
    }
  }
}

TEST(FindBytes, FindsTheFirstOfSeveralAndAnEmptyNeedleAtTheStart) {
  const std::string haystack = std::string(40, 'a') + "XYZ" + std::string(20, 'a') + "XYZ";
  EXPECT_EQ(find_bytes(haystack, "XYZ"), 40u);
  EXPECT_EQ(find_bytes(haystack, ""), 0u);
  EXPECT_EQ(find_bytes("", "XYZ"), std::string_view::npos);
  EXPECT_EQ(find_bytes("XY", "XYZ"), std::string_view::npos);
}

}  // namespace
}  // namespace quillmere::text
