#include "web/stored_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace quillmere::web {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// The target folder inside a temporary root, which also holds what lies
// outside the target folder.
class StoredFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.target_dir = dir.string();
    write_file(dir / "a.txt", "hello");
    write_file(dir / "sub/b.txt", "inner!");
    write_file(dir / ".quillmere-0123456789abcdef.part", "settling");
    write_file(dir / ".quillmere-notes.txt", "a user's file");
    write_file(root.path() / "outside.txt", "secret");
    fs::create_symlink("a.txt", dir / "link-in.txt");
    fs::create_symlink("../outside.txt", dir / "link-out.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
  }

  test::TempDir root;
  fs::path dir = root.path() / "uploads";
  Site site;
};

TEST_F(StoredFileTest, OpensRegularFilesBeneathTheFolder) {
  struct Case {
    const char* target;
    const char* relative;
    std::uint64_t size;
  };
  for (const Case& c :
       {Case{"/uploads/a.txt", "a.txt", 5}, Case{"/uploads/a.txt?v=2", "a.txt", 5},
        Case{"/uploads/sub/b.txt", "sub/b.txt", 6}, Case{"/uploads/%73ub/b.txt", "sub/b.txt", 6},
        Case{"/uploads/link-in.txt", "link-in.txt", 5},
        Case{"/uploads/.quillmere-notes.txt", ".quillmere-notes.txt", 13}}) {
    SCOPED_TRACE(c.target);
    std::error_code ec;
    std::optional<StoredFile> stored = open_stored_file(site, c.target, ec);
    ASSERT_TRUE(stored) << ec.message();
    EXPECT_FALSE(ec);
    EXPECT_TRUE(stored->file.is_open());
    EXPECT_TRUE(stored->info.regular_file);
    EXPECT_EQ(stored->info.size, c.size);
    EXPECT_EQ(stored->relative, c.relative);
  }
}

TEST_F(StoredFileTest, WhatIsNoStoredFileIsNotOpened) {
  // How a target is decoded and checked is stored_file_path's own test; here
  // what the folder holds decides, once a path rule has been applied at all.
  for (const char* target : {
           "/uploads/.quillmere-0123456789abcdef.part",  // an upload on its way to its name
           "/uploads/missing.txt", "/uploads/sub",
           "/uploads/a.txt/b",       // a file taken for a folder
           "/uploads/pipe",          // opening it must not wait for a writer either
           "/uploads/link-out.txt",  // a link leading out of the folder
           "/other/a.txt",           // no stored-file path at all
       }) {
    SCOPED_TRACE(target);
    // None of them is any error: there is no such stored file.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_FALSE(open_stored_file(site, target, ec));
    EXPECT_FALSE(ec) << ec.message();
  }
}

TEST(IsStoredName, LeavesOutStagingNamesOnly) {
  EXPECT_FALSE(is_published_entry(".quillmere-0123456789abcdef.part"));
  for (const char* name : {"a.txt", ".quillmere-notes.txt", ".quillmere-notes.part",
                           ".quillmere-12-3-456.part", "quillmere-1.part", ".part"}) {
    EXPECT_TRUE(is_published_entry(name)) << name;
  }
}

}  // namespace
}  // namespace quillmere::web
