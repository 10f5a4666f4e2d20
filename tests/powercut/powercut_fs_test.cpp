// The power-cut file system on its own: after a cut and a new mount, only
// what was synced is there, and everything that was not is as it was.
#define _GNU_SOURCE 1
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "powercut/mount.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Small wrappers that fail the test on an error, over the mount's paths.
struct Calls {
  // The mount point, not the backing folder: calls made through these helpers have to pass through
  // the power-cut file system to be counted, held back or refused.
  fs::path root;

  // Uses EXPECT rather than ASSERT because ASSERT can only leave a function that returns void.
  // After a failure the negative descriptor is still returned, so the calls that use it report
  // errors too. The mode 0644 matters only when `flags` holds O_CREAT.
  int open(const std::string& name, int flags) {
    int fd = ::open((root / name).c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
    return fd;
  }
  // Makes a single call and expects it to take all the bytes, so a short write fails the test
  // instead of being continued.
  void write(int fd, const std::string& data) {
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()))
        << std::strerror(errno);
  }
  void fsync(int fd) { EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno); }
  void fdatasync(int fd) { EXPECT_EQ(::fdatasync(fd), 0) << std::strerror(errno); }
  void close(int fd) { ::close(fd); }
  /// A new file (or an emptied one) holding `data`, closed; synced if asked.
  void put(const std::string& name, const std::string& data, bool sync) {
    // O_TRUNC empties an existing file in place under the same name, so the cases can tell lost
    // content from a lost name.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC);
    write(fd, data);
    if (sync) fsync(fd);
    close(fd);
  }
  // Syncs the entries of one folder, that is, which names it holds. The content of its files and
  // the folder's own name in its parent are not covered. A failed open ends only this helper, and
  // the calling case goes on.
  void sync_folder(const std::string& name = ".") {
    int fd = ::open((root / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno);
    ::close(fd);
  }
  void rename(const std::string& from, const std::string& to) {
    EXPECT_EQ(::rename((root / from).c_str(), (root / to).c_str()), 0) << std::strerror(errno);
  }
  void link(const std::string& from, const std::string& to) {
    EXPECT_EQ(::link((root / from).c_str(), (root / to).c_str()), 0) << std::strerror(errno);
  }
  void unlink(const std::string& name) {
    EXPECT_EQ(::unlink((root / name).c_str()), 0) << std::strerror(errno);
  }
  void mkdir(const std::string& name) {
    EXPECT_EQ(::mkdir((root / name).c_str(), 0755), 0) << std::strerror(errno);
  }
};

/// A backing folder and an empty mount point, in a temporary folder of their own.
struct MountFolders {
  TempDir dir;
  // Must stay declared after `dir`: members are initialised in order of declaration, and both
  // paths are built from it.
  fs::path backing = dir.path() / "backing";
  fs::path mnt = dir.path() / "mnt";
  MountFolders() {
    fs::create_directories(backing);
    fs::create_directories(mnt);
  }
};

// One row of the table: the files at the start, the calls, and the tree expected after the cut.
// Keys are paths below the backing folder. A key ending in "/" is a folder and has an empty value,
// such as "d/" beside "d/a".
struct Case {
  const char* name;
  Tree before;                        ///< the backing folder at the mount
  std::function<void(Calls&)> calls;  ///< what runs on the mount before the cut
  Tree after;                         ///< the backing folder after the cut
};

// GoogleTest finds this overload by argument type and prints the case by name; without it the
// parameter would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<Case> cases = {
    {"WriteWithoutAnySyncIsLost", {}, [](Calls& c) { c.put("a", "alpha", false); }, {}},
    {"FileSyncWithoutFolderSyncLosesTheName", {}, [](Calls& c) { c.put("a", "alpha", true); }, {}},
    {"FileAndFolderSyncKeepTheFile",
     {},
     [](Calls& c) {
       c.put("a", "alpha", true);
       c.sync_folder();
     },
     {{"a", "alpha"}}},
    {"FolderSyncAloneKeepsTheNameButNoData",
     {},
     [](Calls& c) {
       // The new file has no durable content to fall back on, so its synced name is left with an
       // empty file.
       c.put("a", "alpha", false);
       c.sync_folder();
     },
     {{"a", ""}}},
    {"UnsyncedOverwriteRevertsToTheSyncedContent",
     {{"a", "old"}},
     [](Calls& c) {
       // The folder sync changes nothing here: the name "a" was durable already, and the content
       // needs a sync of the file itself. The truncation is undone together with the write.
       c.put("a", "new and longer", false);
       c.sync_folder();
     },
     {{"a", "old"}}},
    {"FdatasyncKeepsAnOverwrite",
     {{"a", "old"}},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_TRUNC);
       c.write(fd, "new");
       c.fdatasync(fd);
       c.close(fd);
     },
     {{"a", "new"}}},
    {"WritesAfterTheLastSyncAreLost",
     {},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_CREAT);
       c.write(fd, "first ");
       c.fsync(fd);
       // Comes after the only sync of the file, so the folder sync below keeps the name "a" with
       // just the 6 bytes of "first ".
       c.write(fd, "second");
       c.sync_folder();
       c.close(fd);
     },
     {{"a", "first "}}},
    {"SyncFileRangeSettlesNothing",
     {{"a", "old"}},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_TRUNC);
       c.write(fd, "new");
       // Offset 0 and length 3 cover all of "new", and the flags wait for the writeback, yet
       // neither the truncation nor the data becomes durable.
       EXPECT_EQ(::sync_file_range(fd, 0, 3,
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                       SYNC_FILE_RANGE_WAIT_AFTER),
                 0);
       c.close(fd);
     },
     {{"a", "old"}}},
    // The kernel hands syncfs to no FUSE file system but virtiofs: it settles
    // nothing here, as on any FUSE file system.
    {"SyncfsSettlesNothing",
     {{"a", "old"}},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_TRUNC);
       c.write(fd, "new");
       // Tried through a file descriptor here and a folder descriptor below: the first could be
       // hoped to settle the data of "a", the second the name "b".
       EXPECT_EQ(::syncfs(fd), 0);
       c.close(fd);
       c.put("b", "bravo", false);
       int dir = c.open(".", O_RDONLY | O_DIRECTORY);
       EXPECT_EQ(::syncfs(dir), 0);
       c.close(dir);
     },
     {{"a", "old"}}},
    {"RenameWithoutFolderSyncIsUndone",
     {{"a", "old"}},
     [](Calls& c) {
       // Syncing the file makes its data durable but not the name "tmp". With no folder sync at
       // all, the cut leaves neither "tmp" nor the replaced "a".
       c.put("tmp", "new", true);
       c.rename("tmp", "a");
     },
     {{"a", "old"}}},
    {"RenameWithFolderSyncReplaces",
     {{"a", "old"}},
     [](Calls& c) {
       c.put("tmp", "new", true);
       c.rename("tmp", "a");
       // One sync of the folder settles both sides of the rename: "a" leads to the new file and
       // "tmp" is gone.
       c.sync_folder();
     },
     {{"a", "new"}}},
    {"RenameOfUnsyncedDataKeepsTheNameWithoutTheData",
     {{"a", "old"}},
     [](Calls& c) {
       // Without this file's sync the later folder sync makes the replacement durable before its
       // data, so the old content is lost and "a" ends up empty.
       c.put("tmp", "new", false);
       c.rename("tmp", "a");
       c.sync_folder();
     },
     {{"a", ""}}},
    {"UnlinkWithoutFolderSyncIsUndone",
     {{"a", "alpha"}},
     [](Calls& c) { c.unlink("a"); },
     {{"a", "alpha"}}},
    {"UnlinkWithFolderSyncRemoves",
     {{"a", "alpha"}, {"b", "bravo"}},
     [](Calls& c) {
       c.unlink("a");
       c.sync_folder();
     },
     {{"b", "bravo"}}},
    {"LinkWithoutFolderSyncIsUndone",
     {{"a", "alpha"}},
     [](Calls& c) { c.link("a", "b"); },
     {{"a", "alpha"}}},
    {"LinkWithFolderSyncKeepsBothNames",
     {{"a", "alpha"}},
     [](Calls& c) {
       c.link("a", "b");
       c.sync_folder();
     },
     {{"a", "alpha"}, {"b", "alpha"}}},
    {"SyncedFolderInsideAnUnsyncedOneIsLost",
     {},
     [](Calls& c) {
       c.mkdir("d");
       c.put("d/a", "alpha", true);
       // Settles the entry "a" inside "d", but "d" itself is an entry of the root folder, which is
       // not synced, so the whole subtree goes.
       c.sync_folder("d");
     },
     {}},
    {"FolderSyncedAllTheWayUpIsKept",
     {},
     [](Calls& c) {
       c.mkdir("d");
       c.put("d/a", "alpha", true);
       c.sync_folder("d");
       c.sync_folder();
     },
     {{"d/", ""}, {"d/a", "alpha"}}},
    {"ASecondNameSyncedAfterTheFirstIsRemovedKeepsTheData",
     {},
     [](Calls& c) {
       c.put("a", "alpha", true);
       c.link("a", "b");
       // Both names are durable from here on. No folder sync follows, so the unlink and the new
       // "a" below are undone, and "other" must not show under either name.
       c.sync_folder();
       c.unlink("a");
       c.put("a", "other", false);  // may get the old inode number in the backing folder
     },
     {{"a", "alpha"}, {"b", "alpha"}}},
};

class PowercutFs : public ::testing::TestWithParam<Case> {
 protected:
  // Skipping in SetUp keeps the test body from running, so no mount is tried where the file system
  // cannot be used.
  void SetUp() override {
    if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  }
};

TEST_P(PowercutFs, KeepsOnlyWhatWasDurable) {
  const Case& c = GetParam();
  const MountFolders folders;
  const fs::path &backing = folders.backing, &mnt = folders.mnt;
  // Written straight to the backing folder before it is mounted, so this content counts as durable
  // from the start.
  for (const auto& [name, content] : c.before) write_file(backing / name, content);
  {
    PowercutMount mount(backing, mnt);
    Calls calls{mnt};
    c.calls(calls);
    mount.cut();
    // Frozen: nothing more reaches the backing folder.
    EXPECT_LT(::open((mnt / "late").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), 0);
    EXPECT_EQ(errno, EIO);
    // The tree is compared only after the unmount, when the mount can no longer change the backing
    // folder.
    mount.unmount();
  }
  EXPECT_EQ(tree_contents(backing), c.after);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PowercutFs, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowercutFsControl, UnnamedFilesAreNotOffered) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const MountFolders folders;
  PowercutMount mount(folders.backing, folders.mnt);
  // A FUSE file system has no unnamed files: the server's fallback to a
  // hidden staging name is what runs on this mount.
  int fd = ::open(mount.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
  if (fd >= 0) ::close(fd);
  mount.unmount();
}

TEST(PowercutFsControl, CutsAfterTheKthChangingCall) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const MountFolders folders;
  const fs::path &backing = folders.backing, &mnt = folders.mnt;
  CutPlan plan;
  plan.cut_after = 4;  // create, write, fsync, fsync of the folder
  PowercutMount mount(backing, mnt, plan);
  Calls c{mnt};
  // Makes three of the four counted calls: the creating open, the write and the fsync. Truncating
  // a file just created and closing it add none. The folder sync is the fourth, after which the
  // cut comes without a call to `cut`.
  c.put("a", "alpha", true);
  c.sync_folder();
  int fd = ::open((mnt / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(errno, EIO);
  MountReport report = mount.unmount();
  // Still 4 after the refused open of "b": a call turned away after the cut is not counted.
  EXPECT_EQ(report.calls, 4u);
  EXPECT_EQ(report.cut_at, 4u);
  EXPECT_EQ(tree_contents(backing), (Tree{{"a", "alpha"}}));
}

TEST(PowercutFsControl, FullWritebackAtTheCutKeepsEverything) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const MountFolders folders;
  const fs::path &backing = folders.backing, &mnt = folders.mnt;
  write_file(backing / "a", "old");
  CutPlan plan;
  // With 1, all that is pending at the cut is written back, names as well as data, so the calls
  // below survive without a single sync.
  plan.writeback = 1;
  PowercutMount mount(backing, mnt, plan);
  Calls c{mnt};
  c.mkdir("d");
  c.put("d/b", "bravo", false);
  c.put("tmp", "new", false);
  c.rename("tmp", "a");
  mount.cut();
  mount.unmount();
  EXPECT_EQ(tree_contents(backing), (Tree{{"a", "new"}, {"d/", ""}, {"d/b", "bravo"}}));
}

// The K-th call of a kind fails as asked, does nothing (a failed sync drops
// what was not durable), and the calls after it succeed.
struct FailureCase {
  const char* name;
  // Holds the kind of call, which one of that kind fails, counted from 1, and the name of the
  // error it returns.
  Failure failure;
  std::function<void(Calls&)> calls;  ///< the failing call must be among them
  Tree after;                         ///< the backing folder after a full sync and the cut
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The test gives these cases a file "a" holding "old", which is why it turns up in results whose
// calls do not touch it.
const std::vector<FailureCase> failure_cases = {
    {"FailedFileSyncDropsWhatWasNotDurable",
     {"sync", 2, "EIO"},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_CREAT);
       c.write(fd, "first ");
       c.fsync(fd);
       c.write(fd, "second");
       // Called directly, since the wrapper would fail the test on the expected error. fsync and
       // fdatasync count as the same kind, so this is the second "sync".
       EXPECT_EQ(::fdatasync(fd), -1);
       EXPECT_EQ(errno, EIO);
       c.fsync(fd);  // succeeds, but what was dropped stays lost
       c.close(fd);
     },
     {{"a", "first "}}},
    {"FailedWriteWritesNothing",
     {"write", 2, "ENOSPC"},
     [](Calls& c) {
       int fd = c.open("a", O_WRONLY | O_CREAT);
       c.write(fd, "one ");
       // The failed write leaves the file offset at 4, so "three" follows "one " directly and
       // gives "one three".
       EXPECT_EQ(::write(fd, "two ", 4), -1);
       EXPECT_EQ(errno, ENOSPC);
       c.write(fd, "three");
       c.close(fd);
     },
     {{"a", "one three"}}},
    {"FailedRenameRenamesNothing",
     {"rename", 1, "EIO"},
     [](Calls& c) {
       c.put("tmp", "new", true);
       EXPECT_EQ(::rename((c.root / "tmp").c_str(), (c.root / "a").c_str()), -1);
       EXPECT_EQ(errno, EIO);
       // Shows that the source of the failed rename is still there under "tmp" and that the next
       // call works.
       c.link("tmp", "b");
     },
     {{"a", "old"}, {"b", "new"}, {"tmp", "new"}}},
    {"FailedCreateCreatesNothing",
     {"create", 1, "ENOSPC"},
     [](Calls& c) {
       EXPECT_LT(::open((c.root / "x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), 0);
       EXPECT_EQ(errno, ENOSPC);
       c.mkdir("d");
     },
     {{"a", "old"}, {"d/", ""}}},
};

class PowercutFsFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  }
};

TEST_P(PowercutFsFailure, FailsTheKthCallOfItsKindOnly) {
  const FailureCase& c = GetParam();
  const MountFolders folders;
  const fs::path &backing = folders.backing, &mnt = folders.mnt;
  write_file(backing / "a", "old");
  CutPlan plan;
  plan.failure = c.failure;
  PowercutMount mount(backing, mnt, plan);
  Calls calls{mnt};
  c.calls(calls);
  // Makes everything that succeeded durable before the cut, so a difference in the tree comes from
  // the failed call and not from a missing sync.
  mount.sync_all();
  mount.cut();
  MountReport report = mount.unmount();
  // Guards against a case whose calls stop short of the planned one: the tree alone would not show
  // that no failure was given.
  EXPECT_TRUE(report.failed);
  EXPECT_GE(report.tried[c.failure.kind], c.failure.at);
  EXPECT_EQ(tree_contents(backing), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, PowercutFsFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowercutFsControl, WritebackOfFilesOrOfFoldersOnly) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  for (Writeback only : {Writeback::files, Writeback::folders}) {
    // Fresh folders in every pass, so what the first writeback leaves cannot reach the second.
    const MountFolders folders;
    const fs::path &backing = folders.backing, &mnt = folders.mnt;
    write_file(backing / "a", "old");
    CutPlan plan;
    plan.writeback = 1;
    plan.writeback_of = only;
    PowercutMount mount(backing, mnt, plan);
    Calls c{mnt};
    // Overwrites a file whose name is durable, while "b" below is new. The pair tells the two
    // kinds of writeback apart: one needs only its data, the other a name as well.
    int fd = c.open("a", O_WRONLY | O_TRUNC);
    c.write(fd, "new");
    c.close(fd);
    c.put("b", "bravo", false);
    mount.cut();
    mount.unmount();
    // Files alone: "a" keeps its name with the new data, "b" has no name.
    // Folders alone: "b" has its name but no data, "a" its old data.
    const Tree expected =
        only == Writeback::files ? Tree{{"a", "new"}} : Tree{{"a", "old"}, {"b", ""}};
    EXPECT_EQ(tree_contents(backing), expected) << (only == Writeback::files ? "files" : "folders");
  }
}

TEST(PowercutFsControl, FullSyncMakesEverythingDurable) {
  if (auto why = powercut_unavailable()) GTEST_SKIP() << *why;
  const MountFolders folders;
  const fs::path &backing = folders.backing, &mnt = folders.mnt;
  PowercutMount mount(backing, mnt);
  Calls c{mnt};
  c.put("a", "alpha", false);
  // Stands in for the file sync and the folder sync that `put` left out; with neither, the cut
  // would leave an empty tree.
  mount.sync_all();
  mount.cut();
  EXPECT_LT(::open((mnt / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), 0);
  mount.unmount();
  EXPECT_EQ(tree_contents(backing), (Tree{{"a", "alpha"}}));
}

}  // namespace
}  // namespace quillmere::test
