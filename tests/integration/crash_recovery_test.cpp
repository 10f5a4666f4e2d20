// The server killed at the worst moments, a disk that fills up mid-part, and
// a server that cannot run its threads: the folder holds only whole files
// afterwards, the log only whole lines, and each failure says what it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"
#include "support/upload_form.hpp"
#include "web/staging_name.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
/// Part content sent before the kill: far more than socket buffers hold, so
/// the server has been writing the part to disk when it dies.
constexpr std::size_t sent_before_kill = 32u << 20;
/// Parts of the upload that is killed while its parts are given their names.
constexpr int published_parts = 400;
/// Kills during publishing; each is one start and one upload.
constexpr int publish_trials = 4;
/// Longest wait for the first part of an upload to appear in the folder.
constexpr std::chrono::seconds publish_wait{120};
/// The small file system that fills up, and the part too big for it.
constexpr const char* small_disk_size = "size=1m";
constexpr std::size_t too_big_for_the_disk = 2u << 20;
/// A stack size no address space holds: the server cannot start a thread.
constexpr std::uint64_t huge_stack = 100ull << 40;

std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    contents[entry.path().filename().string()] = read_file(entry.path());
  }
  return contents;
}

void expect_whole_log_lines(const fs::path& log_file) {
  const std::string log = read_file(log_file);
  ASSERT_TRUE(log.ends_with('\n')) << log;
  for (const std::string& line : log_records(log)) {
    EXPECT_TRUE(line.starts_with("[INFO] ") || line.starts_with("[ERROR] ")) << line;
  }
}

/// A staging name as the server makes them; what a server killed between
/// naming a staged part and renaming it onto its own name leaves behind.
const std::string leftover = ".quillmere-00c0ffee00c0ffee.part";

TEST(CrashRecovery, KilledMidUploadLeavesNothingAfterTheRestart) {
  QUILLMERE_LINUX_ONLY("SIGKILL must reach the server itself, not its launcher");
  TempDir dir;
  const fs::path drop = dir.path() / "drop";
  write_file(dir.path() / "config.ini", config);
  write_file(drop / "a.txt", "precious");
  write_file(drop / ".quillmere-notes.part", "a person's notes");
  {
    ServerProcess server(dir);
    write_file(drop / leftover, "half a part");
    std::string body =
        form_body({{"b.txt", "bravo"}, {"a.txt", std::string(2 * sent_before_kill, 'z')}});
    Connection connection(server.port());
    connection.send(form_head(body.size()) + body.substr(0, sent_before_kill));
    ExitStatus status = server.stop(SIGKILL);
    ASSERT_EQ(status.kind, ExitStatus::signalled) << describe(status);
  }
  ASSERT_TRUE(fs::exists(drop / leftover));

  ServerProcess restarted(dir);
  EXPECT_EQ(folder_contents(drop),
            (std::map<std::string, std::string>{{"a.txt", "precious"},
                                                {".quillmere-notes.part", "a person's notes"}}));
  // Standard error has a pipe of its own: its line may trail the listening line.
  EXPECT_TRUE(restarted.wait_for_stderr("by an earlier run\n"));
  EXPECT_EQ(restarted.stderr_text(),
            "quillmere: removed 1 unfinished upload file left in 'drop' by an earlier run\n");
  expect_whole_log_lines(dir.path() / "upload_server.log");
  // The folder works as before.
  EXPECT_EQ(exchange(restarted.port(), form_post({{"a.txt", "new"}})).status, 200);
  EXPECT_EQ(read_file(drop / "a.txt"), "new");
}

/// Waits until `file` exists; false when it has not appeared in time.
bool await_file(const fs::path& file) {
  for (auto deadline = Clock::now() + publish_wait; Clock::now() < deadline;) {
    if (fs::exists(file)) return true;
    std::this_thread::yield();
  }
  return false;
}

// Killed while the parts are given their names one by one: a part may be left
// under its staging name. After the restart every part is whole or absent.
TEST(CrashRecovery, KilledWhilePublishingLeavesOnlyWholeFilesAfterTheRestart) {
  QUILLMERE_LINUX_ONLY("SIGKILL must reach the server itself, not its launcher");
  TempDir dir;
  const fs::path drop = dir.path() / "drop";
  write_file(dir.path() / "config.ini", config);
  int left_behind = 0;
  for (int trial = 0; trial < publish_trials; ++trial) {
    std::vector<FormPart> files;
    for (int i = 0; i < published_parts; ++i) {
      std::string name = "t" + std::to_string(trial) + "-p" + std::to_string(i) + ".txt";
      files.push_back({name, name + " whole"});
    }
    ServerProcess server(dir);
    Connection connection(server.port());
    connection.send(form_post(files));
    ASSERT_TRUE(await_file(drop / *files[0].filename)) << "trial " << trial;
    server.stop(SIGKILL);
    for (const auto& [name, content] : folder_contents(drop))
      left_behind += web::is_staging_name(name);
  }
  ServerProcess restarted(dir);
  for (const auto& [name, content] : folder_contents(drop)) {
    EXPECT_FALSE(web::is_staging_name(name)) << name;
    EXPECT_EQ(content, name + " whole");
  }
  expect_whole_log_lines(dir.path() / "upload_server.log");
  RecordProperty("staging_files_left_by_kills", left_behind);
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLMERE_LINUX_ONLY(
        "the small disk is a Linux tmpfs, and the expected texts are the Linux build's");
    fs::create_directory(drop_);
    if (::mount("tmpfs", drop_.c_str(), "tmpfs", 0, small_disk_size) != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    write_file(dir_.path() / "config.ini", config);
  }
  void TearDown() override {
    if (mounted_) ::umount2(drop_.c_str(), MNT_DETACH);
  }

  TempDir dir_;
  fs::path drop_ = dir_.path() / "drop";
  bool mounted_ = false;
};

TEST_F(DiskFullTest, OnlyThePartThatFillsTheDiskFails) {
  ServerProcess server(dir_);
  Response r =
      exchange(server.port(), form_post({{"a.txt", "alpha"},
                                         {"big.bin", std::string(too_big_for_the_disk, 'b')},
                                         {"c.txt", "charlie"}}));
  const std::string failed = "FAIL: big.bin" + std::string(arrow) +
                             "drop/big.bin (from 127.0.0.1) ([Errno 28] No space left on device: "
                             "'drop/big.bin')";
  const std::string shown_failed = "FAIL: big.bin" + std::string(arrow) +
                                   "drop/big.bin (from 127.0.0.1) ([Errno 28] No space left on "
                                   "device: &#x27;drop/big.bin&#x27;)";
  auto stored = [](const std::string& name) {
    return "SUCCESS: " + name + arrow + "drop/" + name + " (from 127.0.0.1)";
  };
  EXPECT_EQ(r.body, upload_report_page({stored("a.txt"), shown_failed, stored("c.txt")}));
  EXPECT_EQ(folder_contents(drop_),
            (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"c.txt", "charlie"}}));
  const std::vector<std::string> lines = log_records(read_file(dir_.path() / "upload_server.log"));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"[INFO] " + stored("a.txt"), "[ERROR] " + failed,
                                      "[INFO] " + stored("c.txt")}));
}

/// Bytes left free in the log's last page once the start record is written:
/// fewer than any SUCCESS record needs.
constexpr std::size_t page_room = 40;
constexpr std::size_t page_bytes = 4096;

// The event log and the folder on one small file system that an upload fills.
class FullLogDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUILLMERE_LINUX_ONLY("the small disk is a Linux tmpfs");
    fs::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, small_disk_size) != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    fs::create_directory(disk_ / "drop");
    write_file(dir_.path() / "config.ini",
               "[settings]\nport = 0\ntarget_dir = disk/drop\nlog_file = disk/events.log\n");
    // An earlier run's record, so long that the start record ends just short
    // of a page's end: the next record crosses into a page the disk lacks.
    const std::size_t start_record =
        std::string(
            "2026-01-01 00:00:00,000 [INFO] Server starting. Target directory: "
            "disk/drop, Port: 0\n")
            .size();
    const std::string head = "2026-01-01 00:00:00,000 [INFO] ";
    write_file(
        log_,
        head + std::string(page_bytes - page_room - start_record - head.size() - 1, 'e') + "\n");
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  std::size_t free_bytes() const {
    struct statvfs disk {};
    if (::statvfs(disk_.c_str(), &disk) != 0) ADD_FAILURE() << std::strerror(errno);
    return static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize;
  }

  TempDir dir_;
  fs::path disk_ = dir_.path() / "disk";
  fs::path log_ = disk_ / "events.log";
  bool mounted_ = false;
};

TEST_F(FullLogDiskTest, ARecordIsWholeOrAbsentAndTheLostOnesAreShown) {
  ServerProcess server(dir_);
  ASSERT_EQ(read_file(log_).size() % page_bytes, page_bytes - page_room);
  // Stored, filling every page: its record, and the next one, find no room.
  Response r = exchange(server.port(), form_post({{"big.bin", std::string(free_bytes(), 'b')}}));
  ASSERT_EQ(r.status, 200);
  ASSERT_NE(r.body.find("SUCCESS: big.bin"), std::string::npos) << r.body;
  ASSERT_EQ(exchange(server.port(), form_post({{"after.txt", ""}})).status, 200);
  expect_whole_log_lines(log_);
  EXPECT_EQ(log_records(read_file(log_)).size(), 2u) << read_file(log_);
  for (const char* name : {"big.bin", "after.txt"}) {
    const std::string shown =
        "quillmere: an event log record could not be written (No space left on device): ";
    const std::string record = std::string("[INFO] SUCCESS: ") + name + arrow + "disk/drop/" +
                               name + " (from 127.0.0.1)\n";
    EXPECT_TRUE(server.wait_for_stderr(record)) << server.stderr_text();
    const std::string err = server.stderr_text();
    const std::size_t at = err.find(record);
    ASSERT_NE(at, std::string::npos);
    const std::size_t line = err.rfind('\n', at) + 1;  // npos + 1 is the start
    EXPECT_TRUE(err.substr(line).starts_with(shown)) << err;
  }
  // With room again, the next record starts a line of its own.
  fs::remove(disk_ / "drop" / "big.bin");
  ASSERT_EQ(exchange(server.port(), form_post({{"c.txt", "charlie"}})).status, 200);
  expect_whole_log_lines(log_);
  EXPECT_EQ(log_records(read_file(log_)).back(),
            "[INFO] SUCCESS: c.txt" + std::string(arrow) + "disk/drop/c.txt (from 127.0.0.1)");
}

// Threads that cannot be started end the start with one line that says so
// and a failure status, not an abort.
TEST(ServeFailure, EndsWithOneLineAndAFailureStatus) {
  QUILLMERE_LINUX_ONLY("the thread limit is set through a POSIX stack size");
  Launch launch;
  launch.config_ini = config;
  launch.await_listening = false;
  launch.limits = {{RLIMIT_STACK, huge_stack}};
  ServerProcess server(std::move(launch));
  ExitStatus status = server.wait_exit();
  EXPECT_TRUE(is_failure(status)) << describe(status);
  const std::string err = server.stderr_text();
  EXPECT_TRUE(err.starts_with("quillmere: cannot start: the system refused a thread (") &&
              err.find('\n') == err.size() - 1)
      << err;
}

}  // namespace
}  // namespace quillmere::test
