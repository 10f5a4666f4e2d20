/*
 * Tests the names given to unfinished files and the sweep that deletes leftovers by those names.
 * The first tests fix the exact form that is_staging_name accepts and check that make_staging_name
 * keeps to it. The sweep tests then use generated names to fill a temporary folder, run
 * remove_staging_files on it and compare what is left. A matching name alone must not be enough
 * for deletion: the entry also has to be a regular file.
 */
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using quillmere::platform::is_staging_name;
using quillmere::platform::make_staging_name;
using quillmere::platform::remove_staging_files;

namespace {

TEST(StagingName, OnlyTheExactFormIsAStagingName) {
  struct Case {
    const char* name;
    bool staging;
  };
  // An accepted name is ".quillmere-", exactly 16 lower-case hex digits and ".part", with nothing
  // before or after. Each rejected row breaks that form, so loosening the match could make the
  // sweep delete a person's file.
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
  // The set drops duplicates, so 1000 entries mean that no name came up twice.
  EXPECT_EQ(seen.size(), 1000u);
}

class StagingSweepTest : public ::testing::Test {
 protected:
  void write_file(const std::string& name) { quillmere::test::write_file(dir / name, "content"); }

  quillmere::test::TempDir temp;
  // Refers to temp's path, so temp has to be declared first: members are initialised in the order
  // of declaration.
  const fs::path& dir = temp.path();
};

// What a killed server left is removed; a person's files, folders and links
// are kept even when their names look alike.
TEST_F(StagingSweepTest, RemovesOnlyLeftoverStagingFiles) {
  const std::string left1 = make_staging_name();
  const std::string left2 = make_staging_name();
  const std::string folder = make_staging_name();
  const std::string link = make_staging_name();
  write_file(left1);
  write_file(left2);
  write_file(".quillmere-notes.part");
  write_file("a.txt");
  fs::create_directory(dir / folder);
  // The link's target is a regular file, so a sweep that followed links when checking the type
  // would wrongly remove it.
  fs::create_symlink("a.txt", dir / link);

  std::error_code ec;
  // Only left1 and left2 count; the folder and the link have valid staging names but are skipped
  // without an error.
  EXPECT_EQ(remove_staging_files(dir.string(), ec), 2u);
  EXPECT_FALSE(ec) << ec.message();

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{".quillmere-notes.part", "a.txt", folder, link}));
}

TEST_F(StagingSweepTest, MissingFolderIsReported) {
  std::error_code ec;
  EXPECT_EQ(remove_staging_files((dir / "missing").string(), ec), 0u);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
