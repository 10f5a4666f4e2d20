// Start-up of the real binary: defaults, the event log, start-up failures,
// bind failures and stopping by signal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultTarget = "C:\\Temp\\default_uploads";
constexpr const char* kDefaultLog = "upload_server.log";
/// Length of "2024-07-09 14:03:27,518 [INFO] ", the part before the message.
constexpr std::size_t kInfoPrefix = 31;
/// An offset no test machine runs at, so local time cannot pass for UTC.
constexpr long kZoneOffsetSeconds = 14 * 3600;
/// Slack between the start record's time and the test's clock reading.
constexpr long kClockSlackSeconds = 300;

std::string start_message(const std::string& target, const std::string& port) {
  return "Server starting. Target directory: " + target + ", Port: " + port;
}

/// The lines of `text`; the Windows build ends them with CR LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
    if (windows_target() && lines.back().ends_with('\r')) lines.back().pop_back();
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

/// True when `line` is a whole INFO record carrying `message`.
bool is_info_record(const std::string& line, const std::string& message) {
  static const std::regex kPrefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] )");
  return line.size() >= kInfoPrefix && std::regex_match(line.substr(0, kInfoPrefix), kPrefix) &&
         line.substr(kInfoPrefix) == message;
}

/// Fails unless `log` ends with the platform's line end and its last line is
/// the start record.
void expect_ends_with_start_record(const std::string& log, const std::string& target,
                                   const std::string& port) {
  ASSERT_FALSE(log.empty()) << "no event log written";
  EXPECT_TRUE(log.ends_with(windows_target() ? "\r\n" : "\n")) << log;
  EXPECT_TRUE(is_info_record(lines_of(log).back(), start_message(target, port))) << log;
}

std::size_t count_start_records(const std::string& log, const std::string& target,
                                const std::string& port) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(log))
    if (is_info_record(line, start_message(target, port))) ++count;
  return count;
}

TEST(Startup, DefaultsCreateFolderAndLogStartRecord) {
  ServerProcess server("[settings]\nport = 0\n");
  EXPECT_TRUE(fs::is_directory(default_target_folder(server.dir())));
  expect_ends_with_start_record(read_file(server.dir() / kDefaultLog), kDefaultTarget, "0");
  Response index = get(server.port(), "/");
  EXPECT_NE(index.body.find("  <p>Files will be saved to: C:\\Temp\\default_uploads</p>\n"),
            std::string::npos)
      << index.body;
}

TEST(Startup, StartRecordCarriesLocalTime) {
  // "UTC-14" is POSIX for fourteen hours east of Greenwich.
  Launch launch;
  launch.config_ini = "[settings]\nport = 0\n";
  launch.env = {"TZ=UTC-14"};
  ServerProcess server(std::move(launch));
  std::string line = lines_of(read_file(server.dir() / kDefaultLog)).back();
  std::tm stamp{};
  ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d", &stamp.tm_year, &stamp.tm_mon,
                        &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec),
            6)
      << line;
  stamp.tm_year -= 1900;
  stamp.tm_mon -= 1;
  long local_now = static_cast<long>(std::time(nullptr)) + kZoneOffsetSeconds;
  EXPECT_LT(std::labs(static_cast<long>(timegm(&stamp)) - local_now), kClockSlackSeconds) << line;
}

TEST(Startup, EachStartAppendsToTheLog) {
  TempDir dir;
  const std::string earlier = "2020-01-01 00:00:00,000 [INFO] from an earlier run\n";
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\n");
  write_file(dir.path() / kDefaultLog, earlier);
  for (int run = 0; run < 2; ++run) {
    ServerProcess server(dir);
    ExitStatus status = server.stop();
    EXPECT_TRUE(is_success(status)) << describe(status);
  }
  std::string log = read_file(dir.path() / kDefaultLog);
  EXPECT_TRUE(log.starts_with(earlier)) << log;
  EXPECT_EQ(count_start_records(log, kDefaultTarget, "0"), 2u) << log;
}

TEST(Startup, CreatesEveryMissingLevelOfTheTargetFolder) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = one/two/three/four\n");
  EXPECT_TRUE(fs::is_directory(server.dir() / "one/two/three/four"));
  expect_ends_with_start_record(read_file(server.dir() / kDefaultLog), "one/two/three/four", "0");
}

TEST(Startup, EmptyLogFileSendsRecordsToStandardError) {
  ServerProcess server("[settings]\nport = 0\nlog_file =\n");
  ASSERT_TRUE(server.wait_for_stderr("Server starting.")) << server.stderr_text();
  EXPECT_EQ(count_start_records(server.stderr_text(), kDefaultTarget, "0"), 1u)
      << server.stderr_text();
  EXPECT_FALSE(fs::exists(server.dir() / kDefaultLog));
}

struct FailedStart {
  const char* name;
  std::string config;
  std::vector<std::string> absent_after;  ///< paths that must not exist afterwards
  bool settings_error;                    ///< the message must name config.ini
};

void PrintTo(const FailedStart& c, std::ostream* out) {
  *out << c.name;
}

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartTest, StopsBeforeServingAndReportsOnTheConsole) {
  const FailedStart& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", c.config);
  write_file(dir.path() / "blocked", "a regular file where a folder is wanted");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  std::string console = run.out + run.err;
  EXPECT_NE(console.find_first_not_of(" \r\n"), std::string::npos) << "no message";
  if (c.settings_error) {
    EXPECT_NE(console.find("config.ini"), std::string::npos) << console;
  }
  for (const std::string& path : c.absent_after)
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / path))) << path << " was created";
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "blocked"));
}

const std::vector<std::string> kNothingMade = {"drop", kDefaultLog};

INSTANTIATE_TEST_SUITE_P(
    Startup, FailedStartTest,
    ::testing::Values(
        FailedStart{"PortWithDoubleUnderscore", "[settings]\ntarget_dir = drop\nport = 80__80\n",
                    kNothingMade, true},
        FailedStart{"PortWithTrailingComment",
                    "[settings]\ntarget_dir = drop\nport = 9000 ; web port\n", kNothingMade, true},
        FailedStart{"ByteOrderMark", "\xEF\xBB\xBF[settings]\ntarget_dir = drop\nport = 0\n",
                    kNothingMade, true},
        FailedStart{"DuplicateSection", "[settings]\ntarget_dir = drop\n[settings]\nport = 0\n",
                    kNothingMade, true},
        // UTF-8 on Linux; on Windows code page 1252, which leaves 0x81 undefined.
        FailedStart{"UndecodableText",
                    std::string("[settings]\n# caf") + (windows_target() ? "\x81" : "\xE9") +
                        "\ntarget_dir = drop\nport = 0\n",
                    kNothingMade, true},
        FailedStart{"KeyLineWithoutDelimiter", "[settings]\ntarget_dir = drop\nport 0\n",
                    kNothingMade, true},
        FailedStart{"LonePercent",
                    "[settings]\ntarget_dir = drop\\100%\nport = 0\n",
                    {"drop", "drop\\100%", "drop\\100", kDefaultLog},
                    true},
        FailedStart{"TargetIsRegularFile",
                    "[settings]\ntarget_dir = blocked\nport = 0\n",
                    {kDefaultLog},
                    false},
        FailedStart{"TargetBelowRegularFile",
                    "[settings]\ntarget_dir = blocked/inner\nport = 0\n",
                    {kDefaultLog},
                    false},
        FailedStart{"EmptyTarget", "[settings]\ntarget_dir =\nport = 0\n", {kDefaultLog}, false},
        FailedStart{"LogInMissingFolder",
                    "[settings]\ntarget_dir = drop\nport = 0\nlog_file = nowhere/events.log\n",
                    {"nowhere"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

/// A socket listening on 127.0.0.1 at a port the system chose, held for a test.
class HeldPort {
 public:
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 1) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size))
      throw std::runtime_error("cannot hold a port");
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(Startup, PortInUseLogsStartThenFails) {
  HeldPort held;
  TempDir dir;
  std::string port = std::to_string(held.port());
  write_file(dir.path() / "config.ini", "[settings]\nport = " + port + "\n");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  expect_ends_with_start_record(read_file(dir.path() / kDefaultLog), kDefaultTarget, port);
}

struct PortText {
  const char* name;
  const char* written;  ///< the value in config.ini
  const char* shown;    ///< the port the start record shows
  bool binds;
};

void PrintTo(const PortText& c, std::ostream* out) {
  *out << c.name;
}

class PortTextTest : public ::testing::TestWithParam<PortText> {};

TEST_P(PortTextTest, StartRecordShowsCanonicalPort) {
  const PortText& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", std::string("[settings]\nport = ") + c.written + "\n");
  if (c.binds) {
    ServerProcess server(dir);
    ExitStatus status = server.stop();
    EXPECT_TRUE(is_success(status)) << describe(status);
  } else {
    RunResult run = run_to_exit(dir.path());
    EXPECT_TRUE(is_failure(run.status)) << describe(run.status) << "\n" << run.out << run.err;
  }
  expect_ends_with_start_record(read_file(dir.path() / kDefaultLog), kDefaultTarget, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, PortTextTest,
    ::testing::Values(PortText{"MinusZero", "-0", "0", true},
                      PortText{"SignedPaddedZero", "+0_0", "0", true},
                      PortText{"AboveRange", "70000", "70000", false},
                      PortText{"AboveRangeWritten", "+07_0000", "70000", false},
                      PortText{"Negative", "-1", "-1", false},
                      PortText{"Huge", "99999999999999999999", "99999999999999999999", false}),
    [](const auto& info) { return std::string(info.param.name); });

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, StopsGracefullyWithIdleConnectionOpen) {
  if (windows_target() && GetParam() == SIGTERM) {
    GTEST_SKIP() << "Wine delivers only SIGINT to a Windows program, as Ctrl+C";
  }
  ServerProcess server("[settings]\nport = 0\n");
  Connection idle(server.port());
  ASSERT_EQ(idle.exchange(request_text("GET", "/")).status, 200);
  ExitStatus status = server.stop(GetParam());
  EXPECT_TRUE(is_success(status)) << describe(status);
}

INSTANTIATE_TEST_SUITE_P(Startup, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace quillmere::test
