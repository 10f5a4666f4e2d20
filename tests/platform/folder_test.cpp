// Listing a folder with each entry looked at in the same pass.
#include "platform/folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

// An entry removed after the listing named it and before it was looked at
// is reported as gone, never passed over or shown as something else: the
// inventory then fails whole instead of leaving it out unseen.
TEST(ListFolderSized, AnEntryGoneBeforeItsLookIsAnErrorAndTheRestAreSized) {
  test::TempDir temp;
  const fs::path dir = temp.path();
  test::write_file(dir / "kept.txt", "12345");
  test::write_file(dir / "gone.txt", "1");
  test::write_file(dir / "skipped.txt", "1");
  fs::create_directory(dir / "sub");
  std::map<std::string, SizedEntry> seen;
  const std::error_code ec = list_folder_sized(
      dir.string(),
      [&dir](std::string_view name) {
        if (name == "gone.txt") fs::remove(dir / "gone.txt");
        return name != "skipped.txt";
      },
      [&seen](const SizedEntry& entry) {
        SizedEntry& kept = seen[std::string(entry.name)];
        kept = entry;
        kept.name = {};  // the listing's own text lives only for the visit
      });
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count("skipped.txt"), 0u);
  EXPECT_EQ(seen["gone.txt"].error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(seen["kept.txt"].error);
  EXPECT_TRUE(seen["kept.txt"].info.regular_file);
  EXPECT_EQ(seen["kept.txt"].info.size, 5u);
  EXPECT_FALSE(seen["sub"].error);
  EXPECT_FALSE(seen["sub"].info.regular_file);
}

TEST(ListFolderSized, AFolderThatIsNotThereCannotBeListed) {
  test::TempDir temp;
  const std::error_code ec =
      list_folder_sized((temp.path() / "missing").string(), [](std::string_view) { return true; },
                        [](const SizedEntry&) { ADD_FAILURE() << "an entry of no folder"; });
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace quillmere::platform
