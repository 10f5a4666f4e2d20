/*
 * Checks that a folder and a file name are joined with one separator, which is added only where
 * the folder needs it.
 */
#include "web/path_join.hpp"

#include <gtest/gtest.h>

namespace quillmere::web {
namespace {

struct Case {
  std::string_view folder, name, expected;
};

#ifdef _WIN32
// A bare "C:" gets no separator, because "C:\a.txt" would name the drive's root instead of its
// current folder.
constexpr Case cases[] = {
    {"C:\\Temp\\default_uploads", "a.txt", "C:\\Temp\\default_uploads\\a.txt"},
    {"C:\\Temp\\", "a.txt", "C:\\Temp\\a.txt"},
    {"C:/Temp/", "a.txt", "C:/Temp/a.txt"},
    {"C:", "a.txt", "C:a.txt"},
    {"C:x", "a.txt", "C:x\\a.txt"},
    {"uploads", "a.txt", "uploads\\a.txt"},
    {"", "a.txt", "a.txt"},
};
#else
// Here backslash and colon are ordinary characters, so only a trailing slash counts as a
// separator.
constexpr Case cases[] = {
    {"C:\\Temp\\default_uploads", "a.txt", "C:\\Temp\\default_uploads/a.txt"},
    {"/srv/drop", "a.txt", "/srv/drop/a.txt"},
    {"/srv/drop/", "a.txt", "/srv/drop/a.txt"},
    {"/", "a.txt", "/a.txt"},
    {"C:", "a.txt", "C:/a.txt"},
    {"uploads", "a.txt", "uploads/a.txt"},
    {"", "a.txt", "a.txt"},
};
#endif

TEST(JoinPath, AddsOnePlatformSeparatorWhenNeeded) {
  for (const Case& c : cases) {
    EXPECT_EQ(join_path(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
  }
}

}  // namespace
}  // namespace quillmere::web
