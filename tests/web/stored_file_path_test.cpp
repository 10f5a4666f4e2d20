#include "web/stored_file_path.hpp"

#include <gtest/gtest.h>

namespace quillmere::web {
namespace {

TEST(StoredFilePath, DecodesTheRelativePathBelowUploads) {
  struct Case {
    std::string_view target, expected;
  };
  const Case cases[] = {
      {"/uploads/a.txt", "a.txt"},
      {"/uploads/a.txt?x=1", "a.txt"},
      {"/uploads/sub/b%20c.txt", "sub/b c.txt"},
      {"/uploads/a+b.txt", "a+b.txt"},  // "+" is no space in a path
      {"/uploads/%E2%86%92.txt", "\u2192.txt"},
      {"/uploads/.hidden", ".hidden"},
      {"/uploads/..a", "..a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored_file_path(c.target), std::optional<std::string>(c.expected)) << c.target;
  }
}

TEST(StoredFilePath, RefusesPathsThatLeaveTheFolderOrNameNoFile) {
  const std::string_view targets[] = {
      // traversal, plain and percent-encoded
      "/uploads/../config.ini",
      "/uploads/%2e%2e/config.ini",
      "/uploads/%2E%2E%2Fconfig.ini",
      "/uploads/a/../../x",
      "/uploads/a/..",
      "/uploads/./a",
      "/uploads/%2e",
      // the segments view hides a leading "/.", so the prefix must be checked raw
      "/./uploads/a",
      "/x/../uploads/a",
      // empty segments, encoded separators and NUL
      "/uploads/",
      "/uploads//a",
      "/uploads/a/",
      "/uploads/a%2Fb",
      "/uploads/a%00b",
      // drive designators
      "/uploads/C:/x",
      "/uploads/c:",
      "/uploads/C:a.txt",
      // not this route
      "/uploads",
      "/uploadsx/a",
      "/upload",
      "/UPLOADS/a.txt",
      "/",
      // not an origin-form target
      "http://127.0.0.1/uploads/a.txt",
      "//127.0.0.1/uploads/a.txt",
      "*",
      "",
      "/uploads/a%zz",
      "/uploads/a#frag",
#ifdef _WIN32
      "/uploads/a%5C..%5Cx",
      "/uploads/sub/C:x",
      "/uploads/a.txt:stream",
#endif
  };
  for (std::string_view target : targets) {
    EXPECT_EQ(stored_file_path(target), std::nullopt) << target;
  }
}

}  // namespace
}  // namespace quillmere::web
