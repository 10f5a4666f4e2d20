// Opening a stored file on Windows: plain names inside the folder only; no
// device, stream, alias or staging file is ever reached.
#include "platform/folder.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/staged_file.hpp"
#include "web/staging_name.hpp"
#include "windows_folder.hpp"

namespace quillmere::platform {
namespace {

using test::WindowsFolder;

// Opens `relative` the way the server does, with staging names refused, and tells whether it
// worked. Each call also checks that the file and the error agree: an open file comes with no
// error, a closed one with an error. A refusal without an error code therefore fails the test too.
bool opens(const WindowsFolder& folder, std::string_view relative) {
  std::error_code ec;
  File file = open_beneath(folder.utf8(), std::string(relative), web::is_staging_name, ec);
  EXPECT_EQ(file.is_open(), !ec) << relative;
  return file.is_open();
}

TEST(OpenBeneathWindows, OpensFilesInsideTheFolderByTheirUtf8Names) {
  WindowsFolder folder;
  folder.write("a.txt", "abc");
  std::filesystem::create_directory(folder / "sub");
  // The bytes D0 96 are UTF-8 for U+0416. The helper turns them into a wide name, so the entry is
  // right under any ANSI code page.
  folder.write("sub/\xD0\x96.txt", "zh");
  EXPECT_TRUE(opens(folder, "a.txt"));
  EXPECT_TRUE(opens(folder, "sub/\xD0\x96.txt"));

  std::error_code ec;
  File file = open_beneath(folder.utf8(), "a.txt", web::is_staging_name, ec);
  OpenFileInfo info = open_file_info(file.fd(), ec);
  EXPECT_TRUE(info.regular_file);
  EXPECT_EQ(info.size, 3u);
}

TEST(OpenBeneathWindows, RefusesDevicesStreamsAliasesAndWaysOut) {
  WindowsFolder folder;
  folder.write("a.txt", "abc");
  // a.txt exists, so "a.txt." and "a.txt " would reach it if Windows were left to drop the
  // trailing dot or space.
  constexpr std::string_view refused[] = {"NUL",
                                          "nul.txt",
                                          "CON",
                                          "sub/AUX",
                                          "COM1",
                                          "a.txt:stream",
                                          "a.txt::$DATA",
                                          "a.txt.",
                                          "a.txt ",
                                          "..\\a.txt",
                                          "C:\\Windows\\win.ini",
                                          "\\\\?\\C:\\Windows\\win.ini",
                                          "\\\\localhost\\c$\\x",
                                          "../a.txt",
                                          "A.TXT/.."};
  for (std::string_view relative : refused) EXPECT_FALSE(opens(folder, relative)) << relative;
}

TEST(OpenBeneathWindows, NeverReachesAStagingFileByAnySpelling) {
  WindowsFolder folder;
  std::error_code ec;
  StagedFile staged = StagedFile::create(folder.utf8(), web::make_staging_name(), ec);
  ASSERT_FALSE(ec);
  // The folder was empty before, so its first name is the staging file's.
  const std::string name = *folder.names().begin();
  std::string upper = name;
  // The cast to unsigned char is needed because toupper() is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(opens(folder, upper)) << upper;
}

}  // namespace
}  // namespace quillmere::platform
