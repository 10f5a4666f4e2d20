/*
 * Checks the decisions behind conditional and partial requests: building an entity tag from file
 * metadata, printing and reading HTTP dates, judging whether a client's copy is still current, and
 * turning a Range header into one byte span. The tests walk tables of inputs. The last three share
 * one file version, the tag etag modified at t0, so their rows vary mainly the request headers.
 * Those rows build their dates with http_date, which the date test pins to literal text.
 */
#include "http/file_conditions.hpp"

#include <gtest/gtest.h>

namespace quillmere::http {
namespace {

/// Sun, 06 Nov 1994 08:49:37 GMT.
constexpr std::time_t t0 = 784111777;
// The double quotes belong to the tag, so a header row must carry them too: a bare 1a-2-3 is
// expected not to match.
constexpr std::string_view etag = "\"1a-2-3\"";

TEST(MakeEtag, IsQuotedHexOfInodeSizeAndMtime) {
  // The tag's order is inode, size, mtime, while the initializer lists size first: 0x1a2b, 0x400
  // and 0x17f3c0 give 1a2b-400-17f3c0, in lowercase hex without padding.
  EXPECT_EQ(make_etag({.size = 0x400, .inode = 0x1a2b, .mtime_ns = 0x17f3c0}),
            "\"1a2b-400-17f3c0\"");
  EXPECT_EQ(make_etag({}), "\"0-0-0\"");
}

TEST(HttpDate, FormatsAndParsesImfFixdate) {
  struct Case {
    std::time_t t;
    std::string_view text;
  };
  // The -1 row is one second before the epoch, a valid time that must not be confused with a
  // failed parse. 951782400 falls on the leap day of 2000.
  const Case cases[] = {
      {t0, "Sun, 06 Nov 1994 08:49:37 GMT"},         {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},         {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1704067199, "Sun, 31 Dec 2023 23:59:59 GMT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_date(c.t), c.text);
    EXPECT_EQ(parse_http_date(c.text), c.t) << c.text;
  }
}

TEST(ParseHttpDate, RejectsOtherFormsAndImpossibleDates) {
  // The obsolete RFC 850 and asctime forms are refused, as are a trailing space, a one-digit day
  // and a lowercase month. 31 Feb must fail rather than roll over into March.
  const std::string_view texts[] = {
      "",
      "Sunday, 06-Nov-94 08:49:37 GMT",
      "Sun Nov  6 08:49:37 1994",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 06 Nov 1994 08:49:37 GMT ",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 nov 1994 08:49:37 GMT",
      "Xyz, 06 Nov 1994 08:49:37 GMT",
      "Sun, 31 Feb 1994 08:49:37 GMT",
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 19x4 08:49:37 GMT",
  };
  for (std::string_view text : texts) EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
}

TEST(NotModified, IfNoneMatchComparesWeaklyAndTakesPrecedence) {
  struct Case {
    std::string_view if_none_match, if_modified_since;
    bool expected;
  };
  const std::string date = http_date(t0);
  // One second either side of t0 pins the comparison: a date equal to or after the file's time
  // means not modified, an earlier one means modified.
  const std::string later = http_date(t0 + 1);
  const std::string earlier = http_date(t0 - 1);
  const Case cases[] = {
      {"", "", false},
      {"\"1a-2-3\"", "", true},
      {"W/\"1a-2-3\"", "", true},
      {"\"x\", \"1a-2-3\"", "", true},
      {"\"a,b\",W/\"1a-2-3\"", "", true},  // a comma inside a tag is no separator
      {"*", "", true},
      {"\"x\"", "", false},
      {"\"1a-2-3", "", false},
      {"1a-2-3", "", false},
      {"\"x\"", date, false},  // If-Modified-Since is not consulted
      {"", date, true},
      {"", later, true},
      {"", earlier, false},
      {"", "yesterday", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(not_modified(c.if_none_match, c.if_modified_since, etag, t0), c.expected)
        << c.if_none_match << " / " << c.if_modified_since;
  }
}

TEST(DecideRange, PicksOneRangeOrFallsBackToTheWholeFile) {
  using enum RangeDecision::Kind;
  struct Case {
    std::string_view range;
    std::uint64_t size;
    RangeDecision::Kind kind;
    std::uint64_t first = 0, last = 0;
  };
  // Both ends are inclusive: bytes=-200 of 1000 starts at 1000 - 200 = 800 and ends at 999. An end
  // past the file is clamped to 999, even one too large for 64 bits, while a start past it is
  // unsatisfiable. Malformed ranges, several ranges and other units fall back to the whole file.
  const Case cases[] = {
      {"", 1000, whole},
      {"bytes=0-499", 1000, partial, 0, 499},
      {"bytes=999-999", 1000, partial, 999, 999},
      {"bytes=900-5000", 1000, partial, 900, 999},
      {"bytes=0-99999999999999999999", 1000, partial, 0, 999},
      {"bytes=500-", 1000, partial, 500, 999},
      {"bytes=-200", 1000, partial, 800, 999},
      {"bytes=-5000", 1000, partial, 0, 999},
      {"BYTES=0-0", 1000, partial, 0, 0},
      {"bytes=0-1, ", 1000, partial, 0, 1},
      {"bytes=1000-", 1000, unsatisfiable},
      {"bytes=1000-2000", 1000, unsatisfiable},
      {"bytes=99999999999999999999-", 1000, unsatisfiable},
      {"bytes=-0", 1000, unsatisfiable},
      {"bytes=0-", 0, unsatisfiable},
      {"bytes=-5", 0, unsatisfiable},
      {"bytes=5-4", 1000, whole},
      {"bytes=0-1,5-6", 1000, whole},
      {"items=0-1", 1000, whole},
      {"bytes 0-1", 1000, whole},
      {"bytes=", 1000, whole},
      {"bytes=-", 1000, whole},
      {"bytes=a-b", 1000, whole},
      {"bytes=+1-2", 1000, whole},
      {"bytes=1-2-3", 1000, whole},
  };
  for (const Case& c : cases) {
    const RangeDecision d = decide_range(c.range, "", etag, t0, c.size);
    EXPECT_EQ(d.kind, c.kind) << c.range << " of " << c.size;
    // Only partial rows give a span; the others leave first and last at 0 and unchecked.
    if (c.kind == partial) {
      EXPECT_EQ(d.first, c.first) << c.range;
      EXPECT_EQ(d.last, c.last) << c.range;
    }
  }
}

TEST(DecideRange, IfRangeMustNameThisVersionStrongly) {
  using enum RangeDecision::Kind;
  struct Case {
    std::string_view range;
    std::string if_range;
    RangeDecision::Kind kind;
  };
  // A date must equal t0 exactly here, so even t0 + 1 yields the whole file, unlike
  // If-Modified-Since, where a later date still matches.
  const Case cases[] = {
      {"bytes=0-1", std::string(etag), partial}, {"bytes=0-1", http_date(t0), partial},
      {"bytes=0-1", "\"other\"", whole},         {"bytes=0-1", "W/" + std::string(etag), whole},
      {"bytes=0-1", http_date(t0 + 1), whole},   {"bytes=0-1", "tomorrow", whole},
      {"bytes=5000-", "\"other\"", whole},  // a failed If-Range drops the range unchecked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_range(c.range, c.if_range, etag, t0, 1000).kind, c.kind) << c.if_range;
  }
}

}  // namespace
}  // namespace quillmere::http
