#include "web/inventory.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>

#include "support/pages.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::web {
namespace {

namespace fs = std::filesystem;
using test::inventory_page;
using test::write_file;

// A fresh target folder inside a temporary root, which also holds anything a
// test needs outside the target folder.
class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir);
    site.target_dir = dir.string();
  }

  // Members are initialised in this order, and root and dir are each computed from the one before,
  // so they can't be reordered freely.
  test::TempDir temp;
  fs::path root = temp.path();
  fs::path dir = root / "uploads";
  Site site;
};

TEST_F(InventoryTest, EmptyFolderGivesAnEmptyList) {
  EXPECT_EQ(report(site), inventory_page({}));
}

// A part being given its name passes through a hidden staging name; such an
// entry is not in the folder yet, and a listing that caught it must not fail.
// Only the exact staging form is hidden: a person's file that merely looks
// alike is listed.
TEST_F(InventoryTest, LeavesOutStagingNames) {
  write_file(dir / ".quillmere-0123456789abcdef.part", "settling");
  write_file(dir / ".quillmere-notes.part", "a user's file");
  write_file(dir / ".quillmere-notes.txt", "a user's file");
  const std::string d = site.target_dir;
  EXPECT_EQ(report(site),
            inventory_page({
                ".quillmere-notes.part (13 bytes) \u2192 " + d + "/.quillmere-notes.part",
                ".quillmere-notes.txt (13 bytes) \u2192 " + d + "/.quillmere-notes.txt",
            }));
}

TEST_F(InventoryTest, ListsFilesWithTheirSizeAndFoldersWithSlash) {
  write_file(dir / "alpha.txt", "hello world!");
  write_file(dir / "Zeta.txt", "");
  fs::create_directory(dir / "sub");
  const std::string d = site.target_dir;
  EXPECT_EQ(report(site), inventory_page({
                              "Zeta.txt (0 bytes) \u2192 " + d + "/Zeta.txt",
                              "alpha.txt (12 bytes) \u2192 " + d + "/alpha.txt",
                              "sub/ \u2192 " + d + "/sub",
                          }));
}

TEST_F(InventoryTest, SortsByCodePointPrefixFirst) {
  for (const char* name : {"\u00e9.txt", "b", "a.txt", "~", "a", "Z", ".hidden"}) {
    write_file(dir / name, "x");
  }
  std::vector<std::string> lines;
  for (const char* name : {".hidden", "Z", "a", "a.txt", "b", "~", "\u00e9.txt"}) {
    lines.push_back(std::string(name) + " (1 bytes) \u2192 " + site.target_dir + "/" + name);
  }
  EXPECT_EQ(report(site), inventory_page(lines));
}

// Names that share a long start, one of them that start itself, differing
// only past the first eight bytes after it, and past ASCII: the order is
// still byte order.
TEST_F(InventoryTest, SortsNamesThatShareTheirStartByCodePoint) {
  const std::vector<std::string> sorted = {
      "IMG_",
      "IMG_0001.jpg",
      "IMG_0001.jpg~",
      "IMG_00010203040506.jpg",
      "IMG_00010203040507.jpg",
      "IMG_0002.jpg",
      "IMG_A",
      "IMG_\u00e9",
      "IMG_\U0001F600",
  };
  for (auto at = sorted.rbegin(); at != sorted.rend(); ++at) write_file(dir / *at, "x");
  std::vector<std::string> lines;
  for (const std::string& name : sorted) {
    lines.push_back(name + " (1 bytes) \u2192 " + site.target_dir + "/" + name);
  }
  EXPECT_EQ(report(site), inventory_page(lines));
}

TEST_F(InventoryTest, EachKindOfEntryHasItsLine) {
  enum Kind { file, link_to_file, relative_link, link_to_folder, dangling_link };
  struct Case {
    std::string name;
    Kind kind;
    std::string shown;  // the name as the page shows it
    std::string after_name;
  };
  write_file(root / "outside.txt", "12345");
  const Case cases[] = {
      {"a&b.txt", file, "a&amp;b.txt", " (1 bytes)"},
      {"caf\u00e9.txt", file, "caf\u00e9.txt", " (1 bytes)"},
      {"bad\xff.txt", file, "bad\uFFFD.txt", " (1 bytes)"},
      {"link", link_to_file, "link", " (5 bytes)"},
      {"up-link", relative_link, "up-link", " (5 bytes)"},
      {"folder-link", link_to_folder, "folder-link", "/"},
      {"gone", dangling_link, "gone", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path entry = dir / c.name;
    switch (c.kind) {
      case file:
        write_file(entry, "x");
        break;
      case link_to_file:
        fs::create_symlink(root / "outside.txt", entry);
        break;
      case relative_link:
        fs::create_symlink("../outside.txt", entry);
        break;
      case link_to_folder:
        fs::create_symlink(root, entry);
        break;
      case dangling_link:
        fs::create_symlink(root / "missing.txt", entry);
        break;
    }
    EXPECT_EQ(report(site), inventory_page({c.shown + c.after_name + " \u2192 " + site.target_dir +
                                            "/" + c.shown}));
  }
}

}  // namespace
}  // namespace quillmere::web
