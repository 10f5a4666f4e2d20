// A large staged file's writeback: each step waits for the one before it,
// drops its pages from the cache, and a write error that the wait takes
// fails the write, since the final sync no longer sees it. This executable
// defines sync_file_range() itself; the stand-in passes calls on unchanged
// unless a test has set it up on the calling thread.
#include "platform/staged_file.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

/// The error the stand-in gives a call that waits for writeback; 0 passes it on.
thread_local int wait_error = 0;

/// Each waiting call's range, offset and length, as the stand-in saw it.
thread_local std::vector<std::pair<off64_t, off64_t>> waited;

}  // namespace

extern "C" int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
  using Call = int (*)(int, off64_t, off64_t, unsigned int);
  static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "sync_file_range"));
  if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    waited.emplace_back(offset, nbytes);
    if (wait_error != 0) {
      errno = wait_error;
      return -1;
    }
  }
  return real(fd, offset, nbytes, flags);
}

namespace quillmere::platform {
namespace {

constexpr std::size_t mib = 1024 * 1024;

// Writes `count` pieces of 1 MiB to a new staged file in `folder`; the first
// write that fails ends it.
std::error_code write_pieces(StagedFile& file, int count) {
  const std::string piece(mib, 'q');
  for (int i = 0; i < count; ++i) {
    if (std::error_code ec = file.write(piece)) return ec;
  }
  return {};
}

// How many of the first `bytes` of `path` are in the page cache.
std::size_t cached_bytes(const std::string& path, std::size_t bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(bytes / page);
  std::size_t cached = 0;
  if (map != MAP_FAILED && ::mincore(map, bytes, resident.data()) == 0) {
    for (unsigned char r : resident) cached += (r & 1) ? page : 0;
  }
  if (map != MAP_FAILED) ::munmap(map, bytes);
  return cached;
}

TEST(StagedFileWriteback, WrittenStepsLeaveTheCache) {
  test::TempDir temp;
  struct statfs fs {};
  ASSERT_EQ(::statfs(temp.path().c_str(), &fs), 0);
  if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "a folder in memory has no cache to leave";
  std::error_code ec;
  StagedFile file = StagedFile::create(temp.path().string(), "unfinished.part", ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_FALSE(write_pieces(file, 8));
  ASSERT_FALSE(file.sync());
  const std::string path = (temp.path() / "stored.bin").string();
  ASSERT_FALSE(file.publish(path, [](std::string_view) { return false; }));
  // Steps of 2 MiB: by the eighth MiB, the first three steps were waited for.
  EXPECT_EQ(cached_bytes(path, 6 * mib), 0u);
}

TEST(StagedFileWriteback, AnErrorTheWaitTakesFailsTheWrite) {
  test::TempDir temp;
  std::error_code ec;
  StagedFile file = StagedFile::create(temp.path().string(), "unfinished.part", ec);
  ASSERT_FALSE(ec) << ec.message();
  wait_error = EIO;
  const std::error_code failed = write_pieces(file, 8);
  wait_error = 0;
  EXPECT_EQ(failed, std::errc::io_error);
}

// A staged file moved while it is written goes on with its writeback from
// where it stood: each step is waited for once, none again from the start.
TEST(StagedFileWriteback, AMovedFileWaitsOnlyForTheStepsNotYetWaitedFor) {
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "move assignment" : "move construction");
    test::TempDir temp;
    std::error_code ec;
    StagedFile first = StagedFile::create(temp.path().string(), "unfinished.part", ec);
    ASSERT_FALSE(ec) << ec.message();
    waited.clear();
    ASSERT_FALSE(write_pieces(first, 4));
    std::optional<StagedFile> moved;
    if (assign) {
      moved.emplace(StagedFile::create(temp.path().string(), "other.part", ec));
      ASSERT_FALSE(ec) << ec.message();
      *moved = std::move(first);
    } else {
      moved.emplace(std::move(first));
    }
    ASSERT_FALSE(write_pieces(*moved, 4));
    // Steps of 2 MiB: each is waited for once the next one is under way.
    const std::vector<std::pair<off64_t, off64_t>> expected = {
        {0, 2 * mib}, {2 * mib, 2 * mib}, {4 * mib, 2 * mib}};
    EXPECT_EQ(waited, expected);
  }
}

}  // namespace
}  // namespace quillmere::platform
