// Start-up of the real binary: defaults, the event log, start-up failures,
// bind failures, closed standard streams and the leftovers swept at start (stopping
// by signal with clients connected: concurrent_stop_test.cpp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// This is the text the log and the index page show on both platforms. The folder really created is
// looked up through default_target_folder, so do not build a path from this constant.
constexpr const char* default_target = "C:\\Temp\\default_uploads";
constexpr const char* default_log = "upload_server.log";
/// Length of "2024-07-09 14:03:27,518 [INFO] ", the part before the message.
constexpr std::size_t info_prefix_length = 31;
/// An offset no test machine runs at, so local time cannot pass for UTC.
constexpr long zone_offset_seconds = 14 * 3600;
/// Slack between the start record's time and the test's clock reading.
constexpr long clock_slack_seconds = 300;

// The port is passed as text because the record can show numbers that fit no integer type, such as
// 99999999999999999999.
std::string start_message(const std::string& target, const std::string& port) {
  return "Server starting. Target directory: " + target + ", Port: " + port;
}

/// The lines of `text`; the Windows build ends them with CR LF.
std::vector<std::string> lines_of(const std::string& text) {
  // A final line feed adds no empty last line: "a\nb\n" and "a\nb" both give "a" and "b". Empty
  // text gives an empty list, so callers that use back() must know the text is not empty.
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
    // One carriage return is removed, and only for the Windows build; on Linux a stray one stays
    // in the line and makes the comparisons fail.
    if (windows_target() && lines.back().ends_with('\r')) lines.back().pop_back();
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

/// True when `line` is a whole INFO record carrying `message`.
bool is_info_record(const std::string& line, const std::string& message) {
  static const std::regex prefix_pattern(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] )");
  // The length is tested first because substr throws when its start lies past the end of the line.
  // The prefix is 10 characters of date, a space, 12 of time, a space, 6 for "[INFO]" and a space:
  // 31 in all. The rest must equal the message exactly, so trailing text is a mismatch.
  return line.size() >= info_prefix_length &&
         std::regex_match(line.substr(0, info_prefix_length), prefix_pattern) &&
         line.substr(info_prefix_length) == message;
}

/// Fails unless `log` ends with the platform's line end and its last line is
/// the start record.
void expect_ends_with_start_record(const std::string& log, const std::string& target,
                                   const std::string& port) {
  // The assertion returns from this helper before back() below could be called on an empty list.
  // It does not end the calling test, which goes on with its next statement.
  ASSERT_FALSE(log.empty()) << "no event log written";
  EXPECT_TRUE(log.ends_with(windows_target() ? "\r\n" : "\n")) << log;
  EXPECT_TRUE(is_info_record(lines_of(log).back(), start_message(target, port))) << log;
}

// Counts whole records, so a caller can tell a missing start record from a repeated one.
std::size_t count_start_records(const std::string& log, const std::string& target,
                                const std::string& port) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(log))
    if (is_info_record(line, start_message(target, port))) ++count;
  return count;
}

// Only the port is set, so the folder, the log file's name and the texts shown all come from the
// server's own defaults.
TEST(Startup, DefaultsCreateFolderAndLogStartRecord) {
  ServerProcess server("[settings]\nport = 0\n");
  EXPECT_TRUE(fs::is_directory(default_target_folder(server.dir())));
  expect_ends_with_start_record(read_file(server.dir() / default_log), default_target, "0");
  Response index = get(server.port(), "/");
  EXPECT_NE(index.body.find("  <p>Files will be saved to: C:\\Temp\\default_uploads</p>\n"),
            std::string::npos)
      << index.body;
}

TEST(Startup, StartRecordCarriesLocalTime) {
  // "UTC-14" is POSIX for fourteen hours east of Greenwich.
  Launch launch;
  launch.config_ini = "[settings]\nport = 0\n";
  // POSIX counts offsets west of Greenwich as positive, hence the minus sign for a zone that is 14
  // hours ahead of UTC.
  launch.env = {"TZ=UTC-14"};
  ServerProcess server(std::move(launch));
  std::string line = lines_of(read_file(server.dir() / default_log)).back();
  std::tm stamp{};
  // All six numbers must be read; the milliseconds after the comma are left out, being far below
  // the slack allowed.
  ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d", &stamp.tm_year, &stamp.tm_mon,
                        &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec),
            6)
      << line;
  // A tm counts years from 1900 and months from 0, so July 2024 is stored as 124 and 6.
  stamp.tm_year -= 1900;
  stamp.tm_mon -= 1;
  // timegm reads the stamp as if it were UTC, so a correct local stamp comes out 50400 seconds
  // ahead of time(). The same offset is added here and the two nearly cancel. A server that logged
  // UTC would be off by about 50400 seconds, far over the 300 allowed.
  long local_now = static_cast<long>(std::time(nullptr)) + zone_offset_seconds;
  EXPECT_LT(std::labs(static_cast<long>(timegm(&stamp)) - local_now), clock_slack_seconds) << line;
}

TEST(Startup, EachStartAppendsToTheLog) {
  TempDir dir;
  const std::string earlier = "2020-01-01 00:00:00,000 [INFO] from an earlier run\n";
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\n");
  write_file(dir.path() / default_log, earlier);
  // Both runs use the same folder, and each server must have stopped before the next starts, so
  // the second one finds the first one's log.
  for (int run = 0; run < 2; ++run) {
    ServerProcess server(dir);
    ExitStatus status = server.stop();
    EXPECT_TRUE(is_success(status)) << describe(status);
  }
  std::string log = read_file(dir.path() / default_log);
  // The seeded line must still open the file, which a start that truncated or rewrote the log
  // would break. Its message is not a start message, so it does not add to the count of two below.
  EXPECT_TRUE(log.starts_with(earlier)) << log;
  EXPECT_EQ(count_start_records(log, default_target, "0"), 2u) << log;
}

TEST(Startup, CreatesEveryMissingLevelOfTheTargetFolder) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = one/two/three/four\n");
  EXPECT_TRUE(fs::is_directory(server.dir() / "one/two/three/four"));
  // The record shows the folder as written in config.ini, not as an absolute path, although it is
  // created below the server's own folder.
  expect_ends_with_start_record(read_file(server.dir() / default_log), "one/two/three/four", "0");
}

TEST(Startup, EmptyLogFileSendsRecordsToStandardError) {
  ServerProcess server("[settings]\nport = 0\nlog_file =\n");
  // Standard error has its own pipe and may trail the start-up, so the test waits for the text
  // before it counts records.
  ASSERT_TRUE(server.wait_for_stderr("Server starting.")) << server.stderr_text();
  EXPECT_EQ(count_start_records(server.stderr_text(), default_target, "0"), 1u)
      << server.stderr_text();
  EXPECT_FALSE(fs::exists(server.dir() / default_log));
}

/// `relative` inside `dir` as the server under test writes an absolute path
/// (Wine shows the Linux root as drive Z:).
std::string server_path(const fs::path& dir, const std::string& relative) {
  std::string path = fs::canonical(dir).string() + "/" + relative;
  if (!windows_target()) return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

/// The line that comes before the listening line on standard output.
std::string line_before_listening(const ServerProcess& server) {
  const std::vector<std::string> lines = lines_of(server.stdout_text());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].starts_with("Listening on ")) return lines[i - 1];
  }
  return "";
}

TEST(Startup, SaysWhereThingsGoBeforeListening) {
  {
    ServerProcess server("[settings]\nport = 0\ntarget_dir = ./drop\n");
    EXPECT_EQ(line_before_listening(server),
              "Settings from " + server_path(server.dir(), "config.ini") + "; target folder " +
                  server_path(server.dir(), "drop") + "; event log " +
                  server_path(server.dir(), default_log))
        << server.stdout_text();
  }
  ServerProcess server("[settings]\nport = 0\nlog_file =\n");
  const std::string target =
      windows_target() ? default_target : server_path(server.dir(), default_target);
  EXPECT_EQ(line_before_listening(server),
            "Settings from " + server_path(server.dir(), "config.ini") + "; target folder " +
                target + "; event log on standard error")
      << server.stdout_text();
}

TEST(Startup, WarnsOfWhatTheSettingsTakeButHardlyMeanAndGoesOn) {
  // Single quotes, which Windows allows in a name.
  ServerProcess server("[settings]\nport = 0\nprot = 8001\ntarget_dir = 'drop'\n");
  EXPECT_NE(server.stderr_text().find("quillmere: warning: config.ini line 3: [settings] has "
                                      "no key \"prot\""),
            std::string::npos)
      << server.stderr_text();
  EXPECT_NE(server.stderr_text().find("quillmere: warning: config.ini line 4: target_dir is "
                                      "'drop' with its quotes"),
            std::string::npos)
      << server.stderr_text();
  EXPECT_TRUE(fs::is_directory(server.dir() / "'drop'"));
}

/// True when `text` holds a byte a terminal acts upon other than the line ends.
bool holds_terminal_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7f) return true;
    // C1 controls and U+2028/U+2029 in UTF-8.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
      return true;
    if (text.substr(i, 3) == "\xe2\x80\xa8" || text.substr(i, 3) == "\xe2\x80\xa9") return true;
  }
  return false;
}

// A terminal retitled and cleared, and a forged line, by a folder name.
TEST(Startup, TextFromOutsideReachesTheConsoleEscaped) {
  TempDir dir;
  write_file(dir.path() / "blocked", "a regular file where a folder is wanted");
  write_file(dir.path() / "config.ini",
             "[settings]\nport = 0\ntarget_dir = blocked/\x1b]0;owned\x07\x1b[2J\n");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  EXPECT_FALSE(holds_terminal_control(run.out + run.err)) << run.err;
  EXPECT_NE(run.err.find("\\x1b]0;owned\\x07\\x1b[2J"), std::string::npos) << run.err;
  // C1 controls and line separators too, on the console lines of a start
  // that goes on (the code page of the Windows build holds none of them).
  if (windows_target()) return;
  ServerProcess server(
      "[settings]\nport = 0\ntarget_dir = drop\xc2\x9b"
      "2J\xe2\x80\xa8x\npr\xc2\x85t = 1\n");
  EXPECT_EQ(line_before_listening(server),
            "Settings from " + server_path(server.dir(), "config.ini") + "; target folder " +
                server_path(server.dir(), "drop") + "\\x9b2J\\u2028x; event log " +
                server_path(server.dir(), default_log));
  EXPECT_FALSE(holds_terminal_control(server.stdout_text())) << server.stdout_text();
  EXPECT_TRUE(server.wait_for_stderr("pr\\x85t")) << server.stderr_text();
  EXPECT_FALSE(holds_terminal_control(server.stderr_text())) << server.stderr_text();
  EXPECT_TRUE(fs::is_directory(server.dir() / "drop\xc2\x9b"
                                              "2J\xe2\x80\xa8x"));
}

struct FailedStart {
  const char* name;
  std::string config;
  std::vector<std::string> absent_after;  ///< paths that must not exist afterwards
  bool settings_error;                    ///< the message must name config.ini
  // The empty default lets a case leave this out when the wording of its message is not fixed.
  std::vector<std::string> says = {};     ///< texts the one console line must hold
};

/// Fails unless `console` is exactly one line ending in a line feed.
void expect_one_line(const std::string& console) {
  // The first line feed must also be the last character. "a\nb\n" has it at index 1 with the last
  // index 3 and fails; text without a line feed fails too, because find returns npos.
  ASSERT_FALSE(console.empty()) << "no message";
  EXPECT_EQ(console.find('\n'), console.size() - 1) << console;
}

void PrintTo(const FailedStart& c, std::ostream* out) {
  *out << c.name;
}

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

// The server is expected to end by itself, so run_to_exit is used here in place of a
// ServerProcess, which the other tests start and then talk to.
TEST_P(FailedStartTest, StopsBeforeServingAndReportsOnTheConsole) {
  const FailedStart& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", c.config);
  // Written for each case, though only two name it as their target; the last check shows that no
  // failed start replaced it with a folder.
  write_file(dir.path() / "blocked", "a regular file where a folder is wanted");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  // Both streams are joined, so the message may come on either one, but together they may hold
  // just one line.
  std::string console = run.out + run.err;
  EXPECT_NE(console.find_first_not_of(" \r\n"), std::string::npos) << "no message";
  expect_one_line(console);
  if (c.settings_error) {
    EXPECT_NE(console.find("config.ini"), std::string::npos) << console;
  }
  for (const std::string& text : c.says) EXPECT_NE(console.find(text), std::string::npos) << text;
  // symlink_status does not follow links, so even a dangling link left at one of these paths
  // counts as created.
  for (const std::string& path : c.absent_after)
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / path))) << path << " was created";
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "blocked"));
}

// A settings error has to be found before anything is made on disk, so neither the target folder
// nor the log may exist afterwards.
const std::vector<std::string> nothing_made = {"drop", default_log};

INSTANTIATE_TEST_SUITE_P(
    Startup, FailedStartTest,
    ::testing::Values(
        FailedStart{"PortWithDoubleUnderscore",
                    "[settings]\ntarget_dir = drop\nport = 80__80\n",
                    nothing_made,
                    true,
                    {"config.ini line 3: port \"80__80\" is not an integer"}},
        FailedStart{"PortWithTrailingComment",
                    "[settings]\ntarget_dir = drop\nport = 9000 ; web port\n", nothing_made, true},
        FailedStart{"ByteOrderMark", "\xEF\xBB\xBF[settings]\ntarget_dir = drop\nport = 0\n",
                    nothing_made, true},
        FailedStart{"DuplicateSection", "[settings]\ntarget_dir = drop\n[settings]\nport = 0\n",
                    nothing_made, true},
        // UTF-8 on Linux; on Windows code page 1252, which leaves 0x81 undefined.
        FailedStart{"UndecodableText",
                    std::string("[settings]\n# caf") + (windows_target() ? "\x81" : "\xE9") +
                        "\ntarget_dir = drop\nport = 0\n",
                    nothing_made, true},
        FailedStart{"KeyLineWithoutDelimiter",
                    "[settings]\ntarget_dir = drop\nport 0\n",
                    nothing_made,
                    true,
                    {"config.ini line 3: "}},
        FailedStart{"LonePercent",
                    "[settings]\ntarget_dir = drop\\100%\nport = 0\n",
                    {"drop", "drop\\100%", "drop\\100", default_log},
                    true,
                    {"config.ini line 2: ", "%%"}},
        FailedStart{"TargetIsRegularFile",
                    "[settings]\ntarget_dir = blocked\nport = 0\n",
                    {default_log},
                    false,
                    {"'blocked': Not a directory", "target_dir in config.ini"}},
        FailedStart{"TargetBelowRegularFile",
                    "[settings]\ntarget_dir = blocked/inner\nport = 0\n",
                    {default_log},
                    false,
                    {"'blocked/inner': Not a directory", "target_dir in config.ini"}},
        FailedStart{"NulByteInTarget",
                    "[settings]\ntarget_dir = drop\0hidden\nport = 0\n"s,
                    nothing_made,
                    true,
                    {"config.ini line 2: target_dir \"drop\\x00hidden\" holds a NUL byte"}},
        FailedStart{"NulByteInLogFile",
                    "[settings]\ntarget_dir = drop\nlog_file = s.log\0.txt\n"s,
                    {"drop", "s.log"},
                    true,
                    {"config.ini line 3: log_file \"s.log\\x00.txt\" holds a NUL byte"}},
        FailedStart{"EmptyTarget",
                    "[settings]\ntarget_dir =\nport = 0\n",
                    {default_log},
                    false,
                    {"target_dir in config.ini is empty"}},
        FailedStart{"LogInMissingFolder",
                    "[settings]\ntarget_dir = drop\nport = 0\nlog_file = nowhere/events.log\n",
                    {"nowhere"},
                    false,
                    {windows_target() ? "'nowhere/events.log': "
                                      : "'nowhere/events.log': No such file or directory",
                     "log_file in config.ini"}}),
    [](const auto& info) { return std::string(info.param.name); });

/// A socket listening on 127.0.0.1 at a port the system chose, held for a test.
class HeldPort {
 public:
  // Close-on-exec keeps a server started by the test from inheriting this socket, so the port is
  // held by the test process alone.
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The zeroed address leaves the port at 0, which asks the system for a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters: bind picks the port, listen makes it count as in use, and getsockname
    // then writes the chosen port back into the address. The first failure skips the remaining
    // calls.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 1) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size))
      throw std::runtime_error("cannot hold a port");
    // The port comes back in network byte order and must be converted before it is written into
    // config.ini as a number.
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  // The object owns its descriptor; a copy would close the same one a second time.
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
  expect_ends_with_start_record(read_file(dir.path() / default_log), default_target, port);
  expect_one_line(run.out + run.err);
  // Windows words it as "Only one usage of each socket address ... is normally permitted";
  // Wine has no text for it, and the server names the error instead.
  const std::string in_use = windows_target() ? ": " : ": Address already in use";
  EXPECT_NE(run.err.find("127.0.0.1:" + port + in_use), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Unknown error"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("port in config.ini"), std::string::npos) << run.err;
}

struct PortText {
  const char* name;
  const char* written;  ///< the value in config.ini
  // The canonical form drops a plus sign, leading zeros and single underscores between digits, so
  // "+07_0000" is shown as 70000, and "-0" as 0.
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
  // A port that binds needs a running server that is then stopped; one that does not must make the
  // server exit by itself. Both ways meet at the log check below, since the start record is
  // written in either case.
  if (c.binds) {
    ServerProcess server(dir);
    ExitStatus status = server.stop();
    EXPECT_TRUE(is_success(status)) << describe(status);
  } else {
    RunResult run = run_to_exit(dir.path());
    EXPECT_TRUE(is_failure(run.status)) << describe(run.status) << "\n" << run.out << run.err;
    expect_one_line(run.out + run.err);
    EXPECT_NE(run.err.find(std::string("127.0.0.1:") + c.shown + ": no such TCP port"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("port in config.ini"), std::string::npos) << run.err;
  }
  expect_ends_with_start_record(read_file(dir.path() / default_log), default_target, c.shown);
}

// Numbers outside the TCP range still count as integers, so they fail at the bind with a start
// record and not as settings errors. The last one, with twenty nines, is larger than an unsigned
// 64-bit integer can hold and must still be shown digit for digit.
INSTANTIATE_TEST_SUITE_P(
    Startup, PortTextTest,
    ::testing::Values(PortText{"MinusZero", "-0", "0", true},
                      PortText{"SignedPaddedZero", "+0_0", "0", true},
                      PortText{"AboveRange", "70000", "70000", false},
                      PortText{"AboveRangeWritten", "+07_0000", "70000", false},
                      PortText{"Negative", "-1", "-1", false},
                      PortText{"Huge", "99999999999999999999", "99999999999999999999", false}),
    [](const auto& info) { return std::string(info.param.name); });

/// A standard descriptor closed when the server is started, as `>&-` does.
struct ClosedStream {
  const char* name;
  int fd;
};

void PrintTo(const ClosedStream& c, std::ostream* out) {
  *out << "descriptor " << c.fd;
}

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStream> {};

// The event log is opened after the standard streams are in place: it must
// never take the number of a closed one and receive what the console gets
// (the listening line, access lines, the sweep's note, "Stopped.").
TEST_P(ClosedStreamTest, ConsoleOutputNeverReachesTheEventLog) {
  QUILLMERE_LINUX_ONLY("descriptors are closed in the child as a POSIX shell does");
  TempDir dir;
  fs::create_directories(dir.path() / "drop");
  write_file(dir.path() / "drop" / ".quillmere-0123456789abcdef.part", "left by a killed run");
  std::uint16_t port = 0;
  {
    HeldPort free_port;  // a port nobody listens on once it is released
    port = free_port.port();
  }
  write_file(dir.path() / "config.ini",
             "[settings]\ntarget_dir = drop\nport = " + std::to_string(port) + "\n");
  Launch launch;
  launch.dir = dir.path();
  launch.await_listening = false;  // stdout may be closed
  launch.closed_descriptors = {GetParam().fd};
  ServerProcess server(std::move(launch));
  auto deadline = std::chrono::steady_clock::now() + start_timeout;
  while (!can_connect("127.0.0.1", port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(get(port, "/?seen-on-the-console").status, 200);
  ExitStatus status = server.stop();
  EXPECT_TRUE(is_success(status)) << describe(status);
  const std::string log = read_file(dir.path() / default_log);
  EXPECT_EQ(lines_of(log).size(), 1u) << log;
  expect_ends_with_start_record(log, "drop", std::to_string(port));
}

INSTANTIATE_TEST_SUITE_P(Startup, ClosedStreamTest,
                         ::testing::Values(ClosedStream{"Input", 0}, ClosedStream{"Output", 1},
                                           ClosedStream{"Error", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::test
