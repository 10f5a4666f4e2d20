// Opening beneath a folder, through openat2 and through the component walk
// that older kernels use, with one table of cases for both.
#include "platform/folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

using Opener = File (*)(const std::string&, const std::string&, std::error_code&);

struct Way {
  const char* name;
  Opener open;
};

// Shown by name: the bytes of its pointers differ from run to run, and a test's
// listed name must not.
void PrintTo(const Way& way, std::ostream* out) {
  *out << way.name;
}

// Linux reaches a file by no other name than its own, so no name rule is needed.
File open_beneath_openat2(const std::string& folder, const std::string& relative,
                          std::error_code& ec) {
  return open_beneath(
      folder, relative, [](std::string_view) { return false; }, ec);
}

const Way ways[] = {{"openat2", &open_beneath_openat2},
                    {"walk", &detail::open_beneath_by_components}};

std::string read_all(int fd) {
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

/// top/outside.txt and top/folder/ holding files, links, a pipe and a loop.
class OpenBeneathTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    top_ = dir_.path();
    folder_ = top_ / "folder";
    fs::create_directories(folder_ / "sub");
    fs::create_directories(top_ / "elsewhere");
    test::write_file(top_ / "outside.txt", "outside");
    test::write_file(top_ / "elsewhere" / "b.txt", "outside");
    test::write_file(folder_ / "a.txt", "alpha");
    test::write_file(folder_ / "sub" / "b.txt", "beta");
    fs::create_symlink("sub/b.txt", folder_ / "inside");
    fs::create_symlink("../a.txt", folder_ / "sub" / "up");
    fs::create_symlink("sub", folder_ / "sub_link");
    fs::create_symlink(top_ / "outside.txt", folder_ / "absolute_out");
    fs::create_symlink("../outside.txt", folder_ / "relative_out");
    fs::create_symlink("../elsewhere", folder_ / "folder_out");
    fs::create_symlink("loop", folder_ / "loop");
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0666), 0);
  }

  File open(const std::string& relative, std::error_code& ec) {
    return GetParam().open(folder_.string(), relative, ec);
  }

  test::TempDir dir_;
  fs::path top_;
  fs::path folder_;
};

TEST_P(OpenBeneathTest, OpensOnlyWhatLiesBeneathTheFolder) {
  struct Case {
    std::string path;
    const char* content;  ///< what the opened file holds; nullptr when it must fail
    int error;            ///< the failure's errno
  };
  const Case cases[] = {
      {"a.txt", "alpha", 0},
      {"sub/b.txt", "beta", 0},
      {"inside", "beta", 0},  // a link that stays inside
      {"sub/up", "alpha", 0},
      {"sub_link/b.txt", "beta", 0},
      {"sub/../a.txt", "alpha", 0},
      {"pipe", "", 0},  // opens at once, though no writer holds the other end
      {"missing.txt", nullptr, ENOENT},
      {"a.txt/x", nullptr, ENOTDIR},
      {"../outside.txt", nullptr, EXDEV},
      {"sub/../../outside.txt", nullptr, EXDEV},
      {(top_ / "outside.txt").string(), nullptr, EXDEV},
      {"absolute_out", nullptr, EXDEV},
      {"relative_out", nullptr, EXDEV},
      {"folder_out/b.txt", nullptr, EXDEV},
      {"loop", nullptr, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::error_code ec;
    File file = open(c.path, ec);
    if (c.content == nullptr) {
      EXPECT_FALSE(file.is_open());
      EXPECT_EQ(ec.value(), c.error) << ec.message();
      continue;
    }
    ASSERT_TRUE(file.is_open()) << ec.message();
    EXPECT_FALSE(ec);
    struct stat st {};
    ASSERT_EQ(::fstat(file.fd(), &st), 0);
    EXPECT_EQ(S_ISFIFO(st.st_mode), c.path == "pipe");
    EXPECT_EQ(read_all(file.fd()), c.content);
  }
}

TEST_P(OpenBeneathTest, FolderSwappedForALinkDuringOpensNeverLeadsOut) {
  // Another process turns folder/sub into a link to ../elsewhere and back,
  // again and again, while sub/b.txt is opened.
  const fs::path sub = folder_ / "sub";
  const fs::path parked = folder_ / "parked";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop) {
      fs::rename(sub, parked, ignored);
      fs::create_directory_symlink(top_ / "elsewhere", sub, ignored);
      fs::remove(sub, ignored);
      fs::rename(parked, sub, ignored);
    }
  });
  constexpr int attempts = 20000;
  constexpr auto time_limit = std::chrono::seconds(3);
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  int escapes = 0;
  for (int i = 0; i < attempts && std::chrono::steady_clock::now() < deadline; ++i) {
    std::error_code ec;
    File file = open("sub/b.txt", ec);
    if (file.is_open() && read_all(file.fd()) == "outside") ++escapes;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(escapes, 0);
}

INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneathTest, ::testing::ValuesIn(ways),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::platform
