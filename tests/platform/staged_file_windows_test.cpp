// Staging on Windows: a hidden file in the target folder, moved onto its name
// in one step, never left behind, and never moved onto a name Windows refuses.
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>

#include "platform/error_text.hpp"
#include "windows_folder.hpp"

namespace quillmere::platform {
namespace {

using test::WindowsFolder;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller owns
// the unpublished file, and its lifetime decides how long the staging file stays.
StagedFile staged_with(const WindowsFolder& folder, std::string_view content) {
  std::error_code ec;
  StagedFile staged = StagedFile::create(folder.utf8(), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(staged.write(content));
  return staged;
}

// For a missing path the result is INVALID_FILE_ATTRIBUTES, which has every bit set, so a check
// that the hidden bit is clear fails for a missing file too.
DWORD attributes(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str());
}

TEST(StagedFileWindows, WaitsHiddenUnderAStagingNameAndLandsVisibleUnderItsOwn) {
  WindowsFolder folder;
  folder.write("a.txt", "old");
  StagedFile staged = staged_with(folder, "new content");

  const std::set<std::string> waiting = folder.names();
  ASSERT_EQ(waiting.size(), 2u);
  // Of the two names, takes the one that is not a.txt, whichever way the set sorts them.
  const std::string staging = *waiting.begin() == "a.txt" ? *waiting.rbegin() : *waiting.begin();
  EXPECT_TRUE(is_staging_name(staging)) << staging;
  EXPECT_TRUE(attributes(folder / staging) & FILE_ATTRIBUTE_HIDDEN);
  // The old content must stay readable under its name until publish replaces it.
  EXPECT_EQ(folder.read("a.txt"), "old");

  ASSERT_FALSE(staged.publish(folder.utf8() + "\\a.txt"));
  EXPECT_EQ(folder.names(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(folder.read("a.txt"), "new content");
  EXPECT_FALSE(attributes(folder / "a.txt") & FILE_ATTRIBUTE_HIDDEN);
}

TEST(StagedFileWindows, AParkedFileHoldsNoHandleAndStillSyncsPublishesOrGoes) {
  WindowsFolder folder;
  {
    StagedFile staged = staged_with(folder, "parked content");
    ASSERT_FALSE(staged.park());
    const std::string staging = *folder.names().begin();
    // With no handle left open, the file can be opened without sharing.
    HANDLE alone = ::CreateFileW((folder / staging).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // A share mode of 0 makes CreateFileW fail while any other handle to the file is open, so
    // success here shows that park let go of its own.
    EXPECT_NE(alone, INVALID_HANDLE_VALUE);
    ::CloseHandle(alone);
    EXPECT_FALSE(staged.sync());
    ASSERT_FALSE(staged.publish(folder.utf8() + "\\p.txt"));
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"p.txt"});
  EXPECT_EQ(folder.read("p.txt"), "parked content");
  EXPECT_FALSE(attributes(folder / "p.txt") & FILE_ATTRIBUTE_HIDDEN);
  {
    // This one is parked but not published; the end of the block destroys it, and only p.txt may
    // remain.
    StagedFile staged = staged_with(folder, "never stored");
    ASSERT_FALSE(staged.park());
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"p.txt"});
}

TEST(StagedFileWindows, StoresNamesOutsideTheCodePage) {
  WindowsFolder folder;
  // The last character lies beyond the 16-bit range and takes two UTF-16 units, so the conversion
  // has to handle surrogate pairs as well.
  const std::string name = "\xD0\x96\xE2\x86\x92\xF0\x9F\x98\x80.txt";  // Ж→😀.txt
  ASSERT_FALSE(staged_with(folder, "x").publish(folder.utf8() + "\\" + name));
  EXPECT_EQ(folder.names(), std::set<std::string>{name});
  EXPECT_EQ(folder.read(name), "x");
}

TEST(StagedFileWindows, LeavesNothingBehindWhenNotPublished) {
  WindowsFolder folder;
  { StagedFile staged = staged_with(folder, "never stored"); }
  EXPECT_TRUE(folder.names().empty());
}

TEST(StagedFileWindows, RefusesNamesWindowsCannotHoldAndWritesNothing) {
  constexpr std::string_view refused[] = {"x?.txt",   "a*b",    "NUL.txt", "con",
                                          "COM1.log", "trail.", "trail ",  "a.txt:stream"};
  WindowsFolder folder;
  for (std::string_view name : refused) {
    // The path is joined as text, so the refused name reaches publish exactly as listed.
    const std::string dest = folder.utf8() + "\\" + std::string(name);
    {
      StagedFile staged = staged_with(folder, "data");
      const std::error_code ec = staged.publish(dest);
      EXPECT_EQ(ec.value(), ERROR_INVALID_NAME) << name;
      // rfind with position 0 can match only at the start of the text. ERROR_INVALID_NAME is 123,
      // the number expected in the prefix.
      EXPECT_EQ(describe_error(ec, dest).rfind("[WinError 123] ", 0), 0u)
          << describe_error(ec, dest);
    }
    // Checked after the block has destroyed the staged file, so neither the target nor a staging
    // file may be left.
    EXPECT_TRUE(folder.names().empty()) << name;
  }
}

TEST(StagedFileWindows, AFolderOfTheSameNameFailsThePartAndStaysAsItIs) {
  WindowsFolder folder;
  std::filesystem::create_directory(folder / "sub");
  {
    StagedFile staged = staged_with(folder, "data");
    // Any error will do here; the block's end then has to remove the staging file, leaving only
    // the folder.
    EXPECT_TRUE(staged.publish(folder.utf8() + "\\sub"));
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"sub"});
  EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
}

TEST(StagedFileWindows, ABareDriveFolderIsNoPartOfTheName) {
  // "C:" + "a.txt" joins to "C:a.txt"; only "a.txt" is checked as a name.
  WindowsFolder folder;
  const std::filesystem::path here = std::filesystem::current_path();
  // A path such as "C:a.txt" is resolved against the current folder of that drive, so the test
  // folder has to be current while publish runs.
  std::filesystem::current_path(folder.path());
  const std::string drive = folder.utf8().substr(0, 2);
  {
    StagedFile staged = staged_with(folder, "on the drive");
    EXPECT_FALSE(staged.publish(drive + "a.txt"));
  }
  // Has to come before the WindowsFolder destructor, because Windows does not delete a folder that
  // is a process's current one. It also puts the setting back for later tests in this process.
  std::filesystem::current_path(here);
  EXPECT_EQ(folder.read("a.txt"), "on the drive");
}

}  // namespace
}  // namespace quillmere::platform
