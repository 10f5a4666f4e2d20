// What the server does when the machine it runs on is at a limit: threads
// that cannot be made, a file-size limit, descriptors, memory or the disk
// running out at one call. Each is made to happen in the real binary, by a
// resource limit set before it runs or by calls made to fail in it
// (Launch::fail_calls, support/fail_calls.cpp), and each row says what the
// client, the target folder and the event log must show.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"
#include "web/page.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* config = "[settings]\nport = 0\ntarget_dir = drop\n";
constexpr std::uint64_t mib = 1u << 20;

/// The names in the target folder, sorted, staging files included.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string success(const std::string& name) {
  return "SUCCESS: " + name + arrow + joined("drop", name) + " (from 127.0.0.1)";
}

std::string failure(const std::string& name, const std::string& reason) {
  return "FAIL: " + name + arrow + joined("drop", name) + " (from 127.0.0.1) (" + reason + ")";
}

/// The event log's records without their time stamps ("[INFO] SUCCESS: ...").
std::vector<std::string> records(const fs::path& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log_lines(read_file(log))) {
    const std::size_t level = line.find(" [");
    lines.push_back(level == std::string::npos ? line : line.substr(level + 1));
  }
  return lines;
}

/// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Starts that cannot make what they need.

struct StartCase {
  std::string name;
  std::vector<std::string> fail_calls;
  std::vector<std::pair<int, std::uint64_t>> limits;
  bool must_fail;  ///< the start cannot succeed; otherwise it may, and then serves
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<StartCase> start_cases() {
  std::vector<StartCase> cases = {
      {"every_thread_refused", {"pthread_create@1+=EAGAIN"}, {}, true},
      // Every thread the start makes, one at a time; past the last the start
      // succeeds.
  };
  for (int k = 1; k <= 40; ++k) {
    cases.push_back({"thread_" + std::to_string(k) + "_refused",
                     {"pthread_create@" + std::to_string(k) + "=EAGAIN"},
                     {},
                     false});
  }
  // An address space too small for every thread's stack, as a service
  // manager's or a shell's limit may leave it.
  for (std::uint64_t limit : {40, 64, 100, 150}) {
    cases.push_back(
        {"address_space_" + std::to_string(limit) + "_mib", {}, {{RLIMIT_AS, limit * mib}}, false});
  }
  return cases;
}

class StartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTest, ListensAndServesOrEndsInOneLine) {
  QUILLMERE_LINUX_ONLY("calls are made to fail through the Linux loader");
  const StartCase& c = GetParam();
  // Sanitizers reserve far more address space than any such limit.
  if (!c.limits.empty()) {
    QUILLMERE_NOT_UNDER_SANITIZERS("address-space limits");
  }
  Launch launch;
  launch.config_ini = config;
  launch.await_listening = false;
  launch.fail_calls = c.fail_calls;
  launch.limits = c.limits;
  ServerProcess server(std::move(launch));
  // Either line ends the wait at once; a start that hangs fails here.
  const bool listening = server.wait_for_stdout("Listening on", start_timeout);
  if (listening) {
    EXPECT_FALSE(c.must_fail) << server.stdout_text();
    std::string port_text = server.stdout_text();
    port_text = port_text.substr(port_text.find("127.0.0.1:") + 10);
    const auto port = static_cast<std::uint16_t>(std::stoul(port_text));
    EXPECT_EQ(get(port, "/").status, 200);
    const ExitStatus status = server.stop();
    EXPECT_TRUE(is_success(status)) << describe(status) << "\n" << server.stderr_text();
    return;
  }
  const ExitStatus status = server.wait_exit();
  ASSERT_TRUE(is_failure(status)) << describe(status) << "\n--- stdout ---\n"
                                  << server.stdout_text() << "\n--- stderr ---\n"
                                  << server.stderr_text();
  const std::vector<std::string> lines = lines_of(server.stderr_text());
  ASSERT_EQ(lines.size(), 1u) << server.stderr_text();
  EXPECT_TRUE(lines[0].starts_with("quillmere: cannot start: ")) << lines[0];
  EXPECT_EQ(server.stdout_text(), "") << "a start that failed said it listens";
  // Nothing stored, and at most the start record, whole.
  EXPECT_EQ(folder_names(server.dir() / "drop"), std::vector<std::string>());
  const std::vector<std::string> logged = records(server.dir() / "upload_server.log");
  EXPECT_LE(logged.size(), 1u);
  for (const std::string& record : logged)
    EXPECT_TRUE(record.starts_with("[INFO] Server starting."));
  if (!c.fail_calls.empty()) {
    EXPECT_NE(server.failed_calls(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, StartTest, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A file-size limit (ulimit -f): writes past it fail, the server goes on.

TEST(FileSizeLimit, APartPastItFailsAndTheOthersAreStored) {
  QUILLMERE_LINUX_ONLY("RLIMIT_FSIZE");
  Launch launch;
  launch.config_ini = config;
  launch.limits = {{RLIMIT_FSIZE, 1 * mib}};
  ServerProcess server(std::move(launch));
  const std::string big(2 * mib, 'b');
  const std::string too_large = "[Errno 27] File too large: '" + joined("drop", "big.bin") + "'";
  Response r = exchange(server.port(),
                        form_post({file_part("big.bin", big), file_part("small.txt", "small")}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, upload_report_page(
                        {web::escape_html(failure("big.bin", too_large)), success("small.txt")}));
  EXPECT_EQ(folder_names(server.dir() / "drop"), std::vector<std::string>({"small.txt"}));
  const std::vector<std::string> logged = records(server.dir() / "upload_server.log");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[1], "[ERROR] " + failure("big.bin", too_large));
  EXPECT_EQ(logged[2], "[INFO] " + success("small.txt"));
  EXPECT_EQ(get(server.port(), "/").status, 200);
}

// An event log at the limit, or with room for a part of a record only: no
// record goes in, not even in part, and each is shown on standard error.
class FullLogTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullLogTest, ShowsItsRecordsOnStandardError) {
  QUILLMERE_LINUX_ONLY("RLIMIT_FSIZE");
  const std::size_t room = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  const std::string full_log(64 * 1024, 'x');
  write_file(dir.path() / "upload_server.log", full_log);
  Launch launch;
  launch.dir = dir.path();
  launch.limits = {{RLIMIT_FSIZE, full_log.size() + room}};
  ServerProcess server(std::move(launch));
  Response r = exchange(server.port(), form_post({file_part("a.txt", "alpha")}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, upload_report_page({success("a.txt")}));
  EXPECT_EQ(read_file(dir.path() / "drop" / "a.txt"), "alpha");
  EXPECT_EQ(read_file(dir.path() / "upload_server.log"), full_log);
  EXPECT_TRUE(server.wait_for_stderr(success("a.txt"))) << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("Server starting."), std::string::npos)
      << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("File too large"), std::string::npos) << server.stderr_text();
  EXPECT_TRUE(is_success(server.stop())) << server.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(FileSizeLimit, FullLogTest, ::testing::Values(0, 10),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("no_room")
                                                  : "room_for_" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// A stored file whose open fails: only a file that is not there is not found.

struct OpenCase {
  std::string name;
  std::string error;  ///< what opening f.txt fails with, once
  int status;
};

void PrintTo(const OpenCase& c, std::ostream* out) {
  *out << c.name;
}

class StoredFileOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StoredFileOpenTest, IsNotFoundOnlyWhenItIsNotThere) {
  QUILLMERE_LINUX_ONLY("calls are made to fail through the Linux loader");
  const OpenCase& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  write_file(dir.path() / "drop" / "f.txt", "stored");
  Launch launch;
  launch.dir = dir.path();
  // The open beneath the target folder is openat2, or openat where the
  // kernel has no openat2; the first of either on f.txt fails.
  launch.fail_calls = {"openat2~f.txt@1=" + c.error, "openat~f.txt@1=" + c.error};
  ServerProcess server(std::move(launch));
  Connection connection(server.port());
  const Response failed = connection.exchange(request_text("GET", "/uploads/f.txt"));
  EXPECT_EQ(failed.status, c.status) << failed.body;
  EXPECT_NE(server.failed_calls(), "") << "no open of f.txt was made to fail";
  if (c.status != 404 && c.status != 200) {
    EXPECT_TRUE(server.wait_for_stderr("quillmere: a stored file could not be opened: "))
        << server.stderr_text();
  }
  // The file is there, untouched, and served as soon as it can be opened.
  const Response served = connection.exchange(request_text("GET", "/uploads/f.txt"));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "stored");
  EXPECT_EQ(folder_names(dir.path() / "drop"), std::vector<std::string>({"f.txt"}));
  EXPECT_EQ(records(dir.path() / "upload_server.log").size(), 1u) << "only the start record";
}

INSTANTIATE_TEST_SUITE_P(Limits, StoredFileOpenTest,
                         ::testing::Values(OpenCase{"no_such_entry", "ENOENT", 404},
                                           OpenCase{"out_of_descriptors", "EMFILE", 503},
                                           OpenCase{"out_of_system_descriptors", "ENFILE", 503},
                                           OpenCase{"out_of_memory", "ENOMEM", 503},
                                           OpenCase{"io_error", "EIO", 500},
                                           OpenCase{"no_permission", "EACCES", 500},
                                           // A rename elsewhere raced the lookup: tried again.
                                           OpenCase{"raced_by_a_rename", "EAGAIN", 200}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The disk failing one file, or a step of the staging failing.

/// Whether the server puts the many parts of one request on stable storage
/// by one sync of the file system holding `folder` (else file by file).
bool synced_whole(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Twelve parts share one sync of the file system, which finds no error (as
// when another request or program took it); then each file is asked for its
// own writeback error, and the second one's says it lost data. Only its part
// fails, and the file it would have replaced stays.
TEST(LostWriteback, FailsTheFilesOwnPartWhoeverSyncedTheFileSystem) {
  QUILLMERE_LINUX_ONLY("calls are made to fail through the Linux loader");
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  write_file(dir.path() / "drop" / "lost.txt", "old content");
  if (!synced_whole(dir.path() / "drop")) {
    GTEST_SKIP() << "the temporary folder's file system is synced file by file";
  }
  Launch launch;
  launch.dir = dir.path();
  launch.fail_calls = {"sync_file_range@2=EIO"};
  ServerProcess server(std::move(launch));
  std::vector<FormPart> parts;
  std::vector<std::string> lines;
  std::vector<std::string> names = {"lost.txt"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = i == 1 ? "lost.txt" : "f" + std::to_string(i) + ".txt";
    parts.push_back(file_part(name, "new " + name));
    const std::string lost = "[Errno 5] Input/output error: '" + joined("drop", name) + "'";
    lines.push_back(i == 1 ? web::escape_html(failure(name, lost)) : success(name));
    if (i != 1) names.push_back(name);
  }
  const Response r = exchange(server.port(), form_post(parts));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, upload_report_page(lines));
  EXPECT_EQ(server.failed_calls(), "sync_file_range 2 EIO\n");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder_names(dir.path() / "drop"), names);
  EXPECT_EQ(read_file(dir.path() / "drop" / "lost.txt"), "old content");
  const std::vector<std::string> logged = records(dir.path() / "upload_server.log");
  ASSERT_EQ(logged.size(), 13u);
  EXPECT_EQ(logged[2], "[ERROR] " + failure("lost.txt", "[Errno 5] Input/output error: '" +
                                                            joined("drop", "lost.txt") + "'"));
}

// The second part's staging name finds no random number, in a disk job
// before the last: the request fails whole (503, as the kernel said "try
// again") before any part is stored, and the next upload is stored.
TEST(FailedStagingStep, FailsTheRequestBeforeAnythingIsStored) {
  QUILLMERE_LINUX_ONLY("calls are made to fail through the Linux loader");
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  write_file(dir.path() / "drop" / "first.txt", "old content");
  Launch launch;
  launch.dir = dir.path();
  launch.fail_calls = {"getrandom@2=EAGAIN"};
  ServerProcess server(std::move(launch));
  // The first part fills more than one receive buffer, so that the second
  // begins in a buffer staged before the one that comes with the commit.
  const std::string large(3 * mib / 2, 'l');
  const Response r = exchange(
      server.port(), form_post({file_part("first.txt", large), file_part("second.txt", "s"),
                                file_part("third.bin", std::string(mib, 't'))}));
  EXPECT_EQ(r.status, 503) << r.body.substr(0, 300);
  EXPECT_EQ(server.failed_calls(), "getrandom 2 EAGAIN\n");
  EXPECT_EQ(folder_names(dir.path() / "drop"), std::vector<std::string>({"first.txt"}));
  EXPECT_TRUE(read_file(dir.path() / "drop" / "first.txt") == "old content");
  EXPECT_EQ(records(dir.path() / "upload_server.log").size(), 1u) << "only the start record";
  const Response next = exchange(server.port(), form_post({file_part("first.txt", "new")}));
  EXPECT_EQ(next.body, upload_report_page({success("first.txt")}));
  EXPECT_EQ(read_file(dir.path() / "drop" / "first.txt"), "new");
}

// The system refuses every body buffer the server maps (the only memory it
// maps itself; the C library maps its own by other means): each upload is
// answered 503 at once, none waits for a buffer that nobody holds, and the
// rest of the server goes on.
TEST(RefusedBodyBuffers, FailTheirUploadsAndHoldUpNothing) {
  QUILLMERE_LINUX_ONLY("calls are made to fail through the Linux loader");
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  Launch launch;
  launch.dir = dir.path();
  launch.fail_calls = {"mmap@1+=ENOMEM"};
  ServerProcess server(std::move(launch));
  for (const char* name : {"a.txt", "b.txt"}) {
    const Response refused = exchange(server.port(), form_post({file_part(name, "alpha")}));
    EXPECT_EQ(refused.status, 503) << refused.body;
  }
  EXPECT_NE(server.failed_calls(), "");
  EXPECT_EQ(get(server.port(), "/").status, 200);
  EXPECT_EQ(folder_names(dir.path() / "drop"), std::vector<std::string>());
  EXPECT_EQ(records(dir.path() / "upload_server.log").size(), 1u) << "only the start record";
}

// ---------------------------------------------------------------------------
// Memory that runs out while the server runs: no request may end it.

/// The address space process `pid` holds now, in bytes.
std::uint64_t address_space_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  ADD_FAILURE() << "no VmSize for process " << pid;
  return 0;
}

/// Sets the soft limit on `pid`'s address space; RLIM_INFINITY lifts it.
void limit_address_space(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = bytes;
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

TEST(MemoryLimit, EveryRequestEndsAndTheServerGoesOn) {
  QUILLMERE_LINUX_ONLY("/proc and prlimit");
  QUILLMERE_NOT_UNDER_SANITIZERS("their allocators abort when the address space runs out");
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  write_file(dir.path() / "drop" / "f.txt", "stored");
  ServerProcess server(dir);
  // Held at what it is now, the address space takes no new mapping: the
  // serving threads' first allocations fail, and so do the ones that would
  // report it.
  limit_address_space(server.pid(), address_space_of(server.pid()));
  const std::string close = "Connection: close\r\n";
  const std::string requests[] = {
      request_text("GET", "/", close),       request_text("GET", "/uploads/f.txt", close),
      request_text("GET", "/report", close), form_post({file_part("a.txt", "alpha")}),
      request_text("GET", "/", close),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    Connection connection(server.port());
    connection.send(request);
    // An answer, 200 or 503, or a connection closed without one; never a wait.
    const Received received = connection.read_until_close();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.empty() || received.bytes.starts_with("HTTP/1.1 200 ") ||
                received.bytes.starts_with("HTTP/1.1 503 "))
        << received.bytes.substr(0, 200);
    ASSERT_EQ(server.wait_exit(std::chrono::milliseconds(0)).kind, ExitStatus::running)
        << describe(server.wait_exit(std::chrono::milliseconds(0))) << "\n"
        << server.stderr_text();
  }
  limit_address_space(server.pid(), RLIM_INFINITY);
  EXPECT_EQ(get(server.port(), "/").status, 200);
  Response stored = exchange(server.port(), form_post({file_part("b.txt", "bravo")}));
  EXPECT_EQ(stored.body, upload_report_page({success("b.txt")}));
  EXPECT_EQ(read_file(dir.path() / "drop" / "b.txt"), "bravo");
  EXPECT_EQ(get(server.port(), "/uploads/f.txt").body, "stored");
  const ExitStatus status = server.stop();
  EXPECT_TRUE(is_success(status)) << describe(status) << "\n" << server.stderr_text();
}

// ---------------------------------------------------------------------------
// A download from a slow disk: every step of it takes a while, and the socket
// never fills, so only the server's own steps give the other connections of
// its serving thread a turn.

TEST(SlowDownload, OtherConnectionsOfItsThreadAreServedBetweenItsSteps) {
  QUILLMERE_LINUX_ONLY("calls are made slow through the Linux loader");
  constexpr std::uint64_t size = 64 * mib;
  TempDir dir;
  write_file(dir.path() / "config.ini", config);
  write_file(dir.path() / "drop" / "big.bin", "");
  fs::resize_file(dir.path() / "drop" / "big.bin", size);
  Launch launch;
  launch.dir = dir.path();
  launch.fail_calls = {"sendfile@1+=pause:20"};
  ServerProcess server(std::move(launch));

  std::atomic<std::uint64_t> received{0};
  Connection download(server.port());
  download.send(request_text("GET", "/uploads/big.bin", "Connection: close\r\n"));
  // The answer has begun: its head and a first step of the file are on the way.
  download.peek(1);
  std::thread reader([&] {
    // Read in short turns, so that what has arrived is counted as it comes.
    constexpr std::chrono::milliseconds turn{10};
    for (;;) {
      const Received more = download.read_until_close(turn);
      received += more.bytes.size();
      if (more.closed) return;
    }
  });
  // The connections made next go to every serving thread in turn, so one of
  // them shares the download's.
  constexpr int others = 8;
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < others; ++i)
    connections.push_back(std::make_unique<Connection>(server.port()));
  for (auto& connection : connections) {
    EXPECT_EQ(connection->exchange(request_text("GET", "/")).status, 200);
  }
  const std::uint64_t received_meanwhile = received;
  reader.join();
  EXPECT_GT(received, size);  // the head, then every byte
  EXPECT_LT(received_meanwhile, size / 2)
      << "GET / waited for most of the download on its serving thread";
}

}  // namespace
}  // namespace quillmere::test
