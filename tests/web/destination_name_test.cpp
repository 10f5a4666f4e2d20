/*
 * Checks the two steps that turn a client's file name into a name in the target folder. The first
 * cuts the name down without judging it, so an empty result or ".." can come out of it. The second
 * refuses such results, which is why a caller needs both, in that order.
 */
#include "web/destination_name.hpp"

#include <gtest/gtest.h>

namespace quillmere::web {
namespace {

using namespace std::string_view_literals;

TEST(DestinationName, KeepsOnlyTheLastComponentWithoutDrive) {
  struct Case {
    std::string_view client_name, expected;
  };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"docs/a.txt", "a.txt"},
      {"..\\a.txt", "a.txt"},
      {"C:\\Users\\x\\a.txt", "a.txt"},
      {"C:a.txt", "a.txt"},
      {"z:a.txt", "a.txt"},
      {"a/b\\c.txt", "c.txt"},
      {"a\\b/c.txt", "c.txt"},
      {"../../etc/passwd", "passwd"},
      {"docs/", ""},
      {"C:", ""},
      {"..", ".."},
      {"1:a.txt", "1:a.txt"},  // a digit is no drive letter
      {"ab:c.txt", "ab:c.txt"},
      {"a b&c.txt", "a b&c.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(destination_name(c.client_name), c.expected) << c.client_name;
}

TEST(IsValidDestination, RefusesNamesThatAreNoFileInTheFolder) {
  struct Case {
    std::string_view name;
    bool storable;
  };
  // The sv suffix keeps all seven characters of the name with the NUL; converted from a plain
  // literal, it would end at the NUL and be tested as "a", a storable name.
  const Case cases[] = {
      {"a.txt", true},
      {".hidden", true},
      {"...", true},
      {"..a", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a\0b.txt"sv, false},
      // Names the server gives files it is still receiving are its own.
      {".quillmere-0123456789abcdef.part", false},
      {".quillmere-notes.part", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_destination(c.name), c.storable) << c.name;
}

}  // namespace
}  // namespace quillmere::web
