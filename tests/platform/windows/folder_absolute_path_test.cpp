// The absolute form of configured paths that the console shows: the one the
// folder and file calls use, also for the forms the C++ library gets wrong.
#include <gtest/gtest.h>

#include <string>

#include "platform/folder.hpp"

namespace quillmere::platform {
namespace {

TEST(AbsolutePath, ShowsThePathTheServerUses) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {R"(\\?\C:\x\v)", R"(\\?\C:\x\v)"},
      {R"(\\.\C:\x\d)", R"(\\.\C:\x\d)"},
      {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(\\server\share\x\..\y\)", R"(\\server\share\y)"},
      {R"(//server/share/x)", R"(\\server\share\x)"},
      {R"(C:\a\.\b\)", R"(C:\a\b)"},
      {R"(C:\)", R"(C:\)"},
      {"D:/up/../drop", R"(D:\drop)"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolute_path(c.path), c.shown) << c.path;
}

}  // namespace
}  // namespace quillmere::platform
