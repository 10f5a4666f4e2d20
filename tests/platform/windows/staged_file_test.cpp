// Staging on Windows: a hidden file in the target folder, moved onto its name
// in one step, never left behind, and never moved onto a name Windows refuses.
#include "platform/staged_file.hpp"

#include <gtest/gtest.h>

#include "platform/folder.hpp"
#include "platform/system_text.hpp"
#include "web/staging_name.hpp"
#include "windows_folder.hpp"

namespace quillmere::platform {
namespace {

using test::WindowsFolder;
using web::is_staging_name;

// Creates a staging file in `folder`, writes `content` and hands the still unpublished file to the
// caller, whose object then decides its fate. The checks are EXPECT because ASSERT returns without
// a value and cannot be used in a function that returns one.
StagedFile staged_with(const WindowsFolder& folder, std::string_view content) {
  std::error_code ec;
  StagedFile staged = StagedFile::create(folder.utf8(), web::make_staging_name(), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(staged.write(content));
  return staged;
}

// For a missing path this is INVALID_FILE_ATTRIBUTES, with every bit set, so the hidden bit would
// seem set as well. Callers make sure from a listing that the name exists before they test the
// bit.
DWORD attributes(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str());
}

TEST(StagedFileWindows, WaitsHiddenUnderAStagingNameAndLandsVisibleUnderItsOwn) {
  WindowsFolder folder;
  folder.write("a.txt", "old");
  StagedFile staged = staged_with(folder, "new content");

  const std::set<std::string> waiting = folder.names();
  ASSERT_EQ(waiting.size(), 2u);
  // The set is sorted, so the staging name may stand on either side of "a.txt"; whichever of the
  // two is not "a.txt" is the staging file.
  const std::string staging = *waiting.begin() == "a.txt" ? *waiting.rbegin() : *waiting.begin();
  EXPECT_TRUE(is_staging_name(staging)) << staging;
  EXPECT_TRUE(attributes(folder / staging) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(folder.read("a.txt"), "old");

  ASSERT_FALSE(staged.publish(folder.utf8() + "\\a.txt", web::is_staging_name));
  // One name left proves that the staging entry became the target and was not copied to it.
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
    // success here proves that park() closed its own. This exclusive handle must be closed again
    // before the file is synced and renamed below.
    EXPECT_NE(alone, INVALID_HANDLE_VALUE);
    ::CloseHandle(alone);
    // The object assigned to stands for the same file as the new one. The sync and publish below
    // only work if the assignment leaves that file on disk.
    staged = StagedFile::parked(folder.utf8(), staging);
    EXPECT_FALSE(staged.sync());
    ASSERT_FALSE(staged.publish(folder.utf8() + "\\p.txt", web::is_staging_name));
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"p.txt"});
  EXPECT_EQ(folder.read("p.txt"), "parked content");
  EXPECT_FALSE(attributes(folder / "p.txt") & FILE_ATTRIBUTE_HIDDEN);
  {
    StagedFile staged = staged_with(folder, "never stored");
    ASSERT_FALSE(staged.park());
    std::set<std::string> names = folder.names();
    names.erase("p.txt");
    // Guards the dereference of begin() below: with p.txt taken out, just the parked file's name
    // may remain.
    ASSERT_EQ(names.size(), 1u);
    // Taken up again by its name, it goes unless published.
    StagedFile again = StagedFile::parked(folder.utf8(), *names.begin());
  }
  // Both objects for the parked file are gone by now, `again` first and then `staged`, so this
  // sees the folder after the two destructors.
  EXPECT_EQ(folder.names(), std::set<std::string>{"p.txt"});
}

TEST(StagedFileWindows, StoresNamesOutsideTheCodePage) {
  WindowsFolder folder;
  // U+0416, U+2192 and U+1F600 in UTF-8. The last lies beyond the 16-bit plane and takes a
  // surrogate pair in the wide name.
  const std::string name = "\xD0\x96\xE2\x86\x92\xF0\x9F\x98\x80.txt";  // Ж→😀.txt
  // The temporary staged file lives until the end of the full expression, so it is still there
  // while publish() runs.
  ASSERT_FALSE(staged_with(folder, "x").publish(folder.utf8() + "\\" + name, web::is_staging_name));
  EXPECT_EQ(folder.names(), std::set<std::string>{name});
  EXPECT_EQ(folder.read(name), "x");
}

TEST(StagedFileWindows, LeavesNothingBehindWhenNotPublished) {
  WindowsFolder folder;
  { StagedFile staged = staged_with(folder, "never stored"); }
  // The inner block has ended the staged file's life, so its destructor has run before the folder
  // is listed.
  EXPECT_TRUE(folder.names().empty());
}

TEST(StagedFileWindows, RefusesNamesWindowsCannotHoldAndWritesNothing) {
  // Some of these would not fail by themselves: "trail." would land as "trail", and "a.txt:stream"
  // would make a.txt with a named stream.
  constexpr std::string_view refused[] = {"x?.txt",   "a*b",    "NUL.txt", "con",
                                          "COM1.log", "trail.", "trail ",  "a.txt:stream"};
  WindowsFolder folder;
  for (std::string_view name : refused) {
    const std::string dest = folder.utf8() + "\\" + std::string(name);
    {
      StagedFile staged = staged_with(folder, "data");
      const std::error_code ec = staged.publish(dest, web::is_staging_name);
      // ERROR_INVALID_NAME is 123, the number the text below must begin with; rfind() from
      // position 0 matches at the very start or not at all.
      EXPECT_EQ(ec.value(), ERROR_INVALID_NAME) << name;
      EXPECT_EQ(describe_error(ec, dest).rfind("[WinError 123] ", 0), 0u)
          << describe_error(ec, dest);
    }
    // Checked after the staged file is gone and once for each name, so a leftover is blamed on the
    // name that caused it.
    EXPECT_TRUE(folder.names().empty()) << name;
  }
}

TEST(StagedFileWindows, AFolderOfTheSameNameFailsThePartAndStaysAsItIs) {
  WindowsFolder folder;
  std::filesystem::create_directory(folder / "sub");
  {
    StagedFile staged = staged_with(folder, "data");
    // Any error will do here; what counts is that the folder stays and the staging file goes.
    EXPECT_TRUE(staged.publish(folder.utf8() + "\\sub", web::is_staging_name));
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"sub"});
  EXPECT_TRUE(std::filesystem::is_directory(folder / "sub"));
}

TEST(StagedFileWindows, ABareDriveFolderIsNoPartOfTheName) {
  // "C:" + "a.txt" joins to "C:a.txt"; only "a.txt" is checked as a name.
  WindowsFolder folder;
  const std::filesystem::path here = std::filesystem::current_path();
  // "C:a.txt" is relative to the current folder of drive C:, so the test folder has to be the
  // current one for the file to land in it.
  std::filesystem::current_path(folder.path());
  const std::string drive = folder.utf8().substr(0, 2);
  {
    StagedFile staged = staged_with(folder, "on the drive");
    EXPECT_FALSE(staged.publish(drive + "a.txt", web::is_staging_name));
  }
  // Restored before `folder` is destroyed, since Windows does not remove a folder that is some
  // process's current one. The checks above are EXPECT, so a failed one still gets here.
  std::filesystem::current_path(here);
  EXPECT_EQ(folder.read("a.txt"), "on the drive");
}

}  // namespace
}  // namespace quillmere::platform

namespace quillmere::platform {
namespace {

using test::WindowsFolder;

// The 8.3 short name the file system gave `name` in `folder`, or "" when it
// gave none (short names switched off on the volume).
std::string short_name_of(const WindowsFolder& folder, std::string_view name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetShortPathNameW((folder / name).c_str(), buffer, MAX_PATH);
  // 0 is a failure; a value of MAX_PATH or more is the size the buffer would have needed, and the
  // buffer then holds no path.
  if (n == 0 || n >= MAX_PATH) return {};
  const std::filesystem::path path(buffer);
  const std::u8string text = path.filename().u8string();
  const std::string short_name(text.begin(), text.end());
  // Without a short name the call gives back the long one, so an equal name counts as none. With
  // one, "longfilename.txt" typically gives "LONGFI~1.TXT".
  return short_name == name ? std::string() : short_name;
}

// The first staging name in the folder, or "" when there is none, which the caller has to check.
std::string staging_name_in(const WindowsFolder& folder) {
  for (const std::string& name : folder.names()) {
    if (is_staging_name(name)) return name;
  }
  return {};
}

TEST(StagedFileWindows, AnotherFilesShortNameFailsAndLeavesThatFileAsItIs) {
  WindowsFolder folder;
  folder.write("longfilename.txt", "ORIGINAL");
  const std::string short_name = short_name_of(folder, "longfilename.txt");
  if (short_name.empty()) GTEST_SKIP() << "this volume gives no short names";
  {
    StagedFile staged = staged_with(folder, "new bytes");
    EXPECT_EQ(staged.publish(folder.utf8() + "\\" + short_name, web::is_staging_name),
              NameError::another_entry)
        << short_name;
    // After the refusal the staged file tells which entry the short name really led to, by its
    // long name.
    EXPECT_EQ(staged.name_in_folder(), "longfilename.txt");
  }
  EXPECT_EQ(folder.names(), std::set<std::string>{"longfilename.txt"});
  EXPECT_EQ(folder.read("longfilename.txt"), "ORIGINAL");
}

TEST(StagedFileWindows, AStagingFileIsReachedByNoOtherSpelling) {
  WindowsFolder folder;
  StagedFile waiting = staged_with(folder, "the waiting part");
  ASSERT_FALSE(waiting.park());
  const std::string staging = staging_name_in(folder);
  ASSERT_FALSE(staging.empty());
  waiting = StagedFile::parked(folder.utf8(), staging);
  std::string upper = staging;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case form is tried on every volume, the short name only where the volume gives one.
  std::vector<std::string> spellings = {upper};
  if (std::string short_name = short_name_of(folder, staging); !short_name.empty()) {
    spellings.push_back(short_name);
  }
  for (const std::string& spelling : spellings) {
    // Made anew for each spelling and destroyed at the end of the round, so the refused files are
    // gone before the final listing.
    StagedFile other = staged_with(folder, "another client's bytes");
    // The entry reached is itself a staging file, so the error is being_received and not
    // another_entry as for an ordinary file.
    EXPECT_EQ(other.publish(folder.utf8() + "\\" + spelling, web::is_staging_name),
              NameError::being_received)
        << spelling;
  }
  // The waiting file still publishes its own bytes, so no refused attempt replaced or removed it.
  ASSERT_FALSE(waiting.publish(folder.utf8() + "\\v.txt", web::is_staging_name));
  EXPECT_EQ(folder.names(), std::set<std::string>{"v.txt"});
  EXPECT_EQ(folder.read("v.txt"), "the waiting part");
}

TEST(StagedFileWindows, ANameTheFileSystemWouldShortenIsNotStoredUnderAnother) {
  // 90 and 85 CJK characters: NTFS holds either; Wine keeps only the first 255
  // bytes of a name on its Unix side, so both would be the 85-character name.
  std::string long_name, shorter;
  // Each character takes 3 bytes in UTF-8: 90 make 270 bytes, over the limit of 255, and 85 make
  // exactly 255. In UTF-16 they are 90 and 85 units, well within what NTFS holds.
  for (int i = 0; i < 90; ++i) long_name += "\xE4\xB8\xAD";  // 中
  for (int i = 0; i < 85; ++i) shorter += "\xE4\xB8\xAD";
  WindowsFolder folder;
  const std::error_code first =
      staged_with(folder, "ninety").publish(folder.utf8() + "\\" + long_name, web::is_staging_name);
  // Either outcome is right, depending on the file system: an error with nothing left behind, or
  // the full name kept. A shortened name without an error fails.
  if (first) {
    EXPECT_EQ(first, NameError::name_not_kept);
    EXPECT_TRUE(folder.names().empty());
  } else {
    EXPECT_EQ(folder.names(), std::set<std::string>{long_name});
  }

  WindowsFolder other;
  // Now the shortened name is already taken, so a publish that went by it would overwrite this
  // file.
  other.write(shorter, "eighty-five");
  std::error_code second;
  {
    StagedFile staged = staged_with(other, "ninety");
    second = staged.publish(other.utf8() + "\\" + long_name, web::is_staging_name);
    // Asked inside the block, while the staged file still exists; the folder is listed after it,
    // once the staging file is gone.
    if (second) {
      EXPECT_EQ(staged.name_in_folder(), shorter);
    }
  }
  if (second) {
    EXPECT_EQ(second, NameError::another_entry);
    EXPECT_EQ(other.names(), std::set<std::string>{shorter});
  } else {
    EXPECT_EQ(other.names(), (std::set<std::string>{shorter, long_name}));
  }
  EXPECT_EQ(other.read(shorter), "eighty-five");
}

TEST(StagedFileWindows, ReplacingInOtherLetterCaseTellsTheNameTheFolderHolds) {
  WindowsFolder folder;
  folder.write("a.txt", "old");
  StagedFile staged = staged_with(folder, "new");
  ASSERT_FALSE(staged.publish(folder.utf8() + "\\A.TXT", web::is_staging_name));
  // An empty name_in_folder() means the folder holds the name as asked for. If the old spelling
  // stayed, it must say "a.txt"; the set comparison below tells the two cases apart.
  const std::string held = staged.name_in_folder().empty() ? "A.TXT" : staged.name_in_folder();
  EXPECT_EQ(folder.names(), std::set<std::string>{held});
  EXPECT_EQ(folder.read(held), "new");
}

TEST(StagedFileWindows, ReplacesAFileBeingSentOrFallsBackToTheRetriedRename) {
  WindowsFolder folder;
  folder.write("big.bin", "old bytes");
  std::error_code ec;
  // Stays open across the publish, like a download under way.
  File reader = open_beneath(folder.utf8(), "big.bin", web::is_staging_name, ec);
  ASSERT_FALSE(ec) << ec.message();

  const std::error_code replaced =
      staged_with(folder, "new bytes").publish(folder.utf8() + "\\big.bin", web::is_staging_name);
  if (!replaced) {
    // POSIX semantics: the name holds the new file, the reader the old one.
    EXPECT_EQ(folder.read("big.bin"), "new bytes");
    char buffer[16] = {};
    DWORD got = 0;
    // The buffer of 16 bytes is larger than the 9 of "old bytes", so one read gets the whole file.
    ASSERT_TRUE(::ReadFile(reader.fd(), buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "old bytes");
  } else {
    // Where the system refuses the POSIX form (Wine 8 does), the plain rename
    // is the fallback: it cannot replace an open file, fails after its
    // retries, and leaves the old file and nothing else.
    EXPECT_FALSE(detail::posix_rename_in_use());
    EXPECT_EQ(replaced.value(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(folder.names(), std::set<std::string>{"big.bin"});
    EXPECT_EQ(folder.read("big.bin"), "old bytes");
  }
  // Assigning an empty File lets go of the reader's handle, so the next publish has to succeed
  // with either kind of rename.
  reader = File();
  ASSERT_FALSE(staged_with(folder, "newer bytes")
                   .publish(folder.utf8() + "\\big.bin", web::is_staging_name));
  EXPECT_EQ(folder.names(), std::set<std::string>{"big.bin"});
  EXPECT_EQ(folder.read("big.bin"), "newer bytes");
}

}  // namespace
}  // namespace quillmere::platform
