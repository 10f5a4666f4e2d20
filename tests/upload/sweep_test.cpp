/*
 * Runs the staging-file sweep on a temporary folder, once with leftovers mixed among entries that
 * must survive and once on a path that does not exist. Results are judged by the returned count,
 * the error code and what remains on disk.
 */
#include "upload/sweep.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.hpp"
#include "web/staging_name.hpp"

namespace fs = std::filesystem;
using quillmere::upload::remove_staging_files;
using quillmere::web::make_staging_name;

namespace {

class StagingSweepTest : public ::testing::Test {
 protected:
  void write_file(const std::string& name) { quillmere::test::write_file(dir / name, "content"); }

  quillmere::test::TempDir temp;
  // Members are initialised in declaration order, so this must stay below temp, whose path it
  // takes.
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
  // The link has a genuine staging name and leads to a regular file, so a sweep that followed
  // links would count three.
  fs::create_symlink("a.txt", dir / link);

  std::error_code ec;
  EXPECT_EQ(remove_staging_files(dir.string(), ec), 2u);
  EXPECT_FALSE(ec) << ec.message();

  std::set<std::string> names;
  // Directory order is unspecified; the set makes the comparison independent of it.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{".quillmere-notes.part", "a.txt", folder, link}));
}

TEST_F(StagingSweepTest, MissingFolderIsReported) {
  std::error_code ec;
  EXPECT_EQ(remove_staging_files((dir / "missing").string(), ec), 0u);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
