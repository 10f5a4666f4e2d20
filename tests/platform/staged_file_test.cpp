// StagedFile against a write(2) that moves fewer bytes than asked, or none.
// This executable defines write() itself, so every write the platform code
// makes goes through the stand-in below; it passes calls on unchanged unless
// a test has set it up on the calling thread.
#include "platform/staged_file.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

/// How the stand-in treats this thread's writes: -1 passes them on, 0 moves
/// no bytes, n > 0 moves at most n bytes per call.
thread_local long write_limit = -1;
/// Calls the stand-in answered under a limit.
thread_local int limited_calls = 0;
/// A write loop that spins on zero-byte writes is stopped after this many,
/// so that the fault shows as a failed test rather than a hang.
constexpr int max_limited_calls = 1000;

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  if (write_limit < 0 || size == 0) return real(fd, data, size);
  if (++limited_calls > max_limited_calls) {
    errno = EDEADLK;
    return -1;
  }
  if (write_limit == 0) return 0;
  return real(fd, data, std::min(size, static_cast<size_t>(write_limit)));
}

namespace quillmere::platform {
namespace {

class StagedFileWriteTest : public ::testing::Test {
 protected:
  void TearDown() override { write_limit = -1; }

  /// Writes `data` with the stand-in limited to `limit` bytes per call.
  std::error_code write_limited(StagedFile& file, std::string_view data, long limit) {
    limited_calls = 0;
    write_limit = limit;
    std::error_code ec = file.write(data);
    write_limit = -1;
    return ec;
  }

  test::TempDir dir_;
};

TEST_F(StagedFileWriteTest, ShortWritesAreContinuedUntilEveryByteIsStored) {
  std::error_code ec;
  StagedFile file = StagedFile::create(dir_.path().string(), "unfinished.part", ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string data = "content that arrives three bytes per write";
  EXPECT_FALSE(write_limited(file, data, 3));
  EXPECT_EQ(limited_calls, static_cast<int>((data.size() + 2) / 3));
  EXPECT_EQ(file.size(), data.size());
  ASSERT_FALSE(file.sync());
  ASSERT_FALSE(
      file.publish((dir_.path() / "a.txt").string(), [](std::string_view) { return false; }));
  EXPECT_EQ(test::read_file(dir_.path() / "a.txt"), data);
}

TEST_F(StagedFileWriteTest, WriteThatMovesNothingFailsAtOnce) {
  std::error_code ec;
  StagedFile file = StagedFile::create(dir_.path().string(), "unfinished.part", ec);
  ASSERT_FALSE(ec) << ec.message();
  ec = write_limited(file, "never stored", 0);
  EXPECT_EQ(ec, std::errc::io_error) << ec.message();
  EXPECT_EQ(limited_calls, 1) << "the write was retried although nothing moved";
  EXPECT_EQ(file.size(), 0u);
}

}  // namespace
}  // namespace quillmere::platform
