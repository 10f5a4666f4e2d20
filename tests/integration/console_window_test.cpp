// A start that fails on a console of its own (quillmere.exe double-clicked:
// the window opened for it alone) keeps that window open until Enter, with a
// line saying so; started from a console another program holds, or on Linux,
// it exits at once. Here the console is a pseudo-terminal, which Wine makes a
// console with the server alone on it.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

using namespace std::chrono_literals;

/// Generous: Wine takes seconds to start on a busy machine.
constexpr auto bound = 120s;
const std::string prompt = "Press Enter to close this window.";

/// A port on 127.0.0.1 that this test holds, so that the server cannot listen on it.
class TakenPort {
 public:
  TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot take a port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

/// What a console shows, without the terminal's control sequences, spaces
/// and line ends (Wine draws a space as a cursor move).
std::string shown(const std::string& bytes) {
  static const std::regex control(R"(\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07)");
  std::string text = std::regex_replace(bytes, control, "");
  std::erase_if(text, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  return text;
}

/// A program run in a pseudo-terminal of its own, in `dir`.
class TerminalProcess {
 public:
  TerminalProcess(const std::filesystem::path& dir, const std::vector<std::string>& command) {
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(terminal_);
  }
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  /// Reads the terminal until it has shown `text` (compared as shown()
  /// compares) or `bound` has passed; true when it has.
  bool wait_to_show(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (shown(output_).find(shown(text)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100ms)) return false;
    }
    return true;
  }

  /// Waits within `bound` until the program reads its terminal key by key, as
  /// Wine's console does while a program waits for input (before that, the
  /// terminal would take a typed Enter as a line feed); true once it does.
  bool wait_for_key_input() {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    termios modes{};
    while (::tcgetattr(terminal_, &modes) == 0 && (modes.c_lflag & ICANON)) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100ms)) return false;
    }
    return !(modes.c_lflag & ICANON);
  }

  /// The exit status once the program has exited by itself, within `bound`,
  /// reading what it shows meanwhile; nullopt if it is still running then.
  std::optional<int> wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      read_some(100ms);
      reap(WNOHANG);
    }
    return status_;
  }

  /// Whether the program is still running.
  bool running() {
    reap(WNOHANG);
    return !status_;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  const std::string& output() const { return output_; }

 private:
  /// Reads what the terminal has within `wait`; false once it is closed.
  bool read_some(std::chrono::milliseconds wait) {
    pollfd ready{terminal_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::read(terminal_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  void reap(int options) {
    int raw = 0;
    if (!status_ && ::waitpid(pid_, &raw, options) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
  }

  int terminal_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

/// The binary under test, with its launcher (wine) in front if it has one.
std::vector<std::string> server_command(const std::vector<std::string>& before = {}) {
  std::vector<std::string> command;
  if (!launcher().empty()) command.push_back(launcher());
  command.insert(command.end(), before.begin(), before.end());
  std::string binary = binary_under_test();
  if (!before.empty() && binary.starts_with('/')) {
    // A Windows program names the file by Wine's drive for the Unix root.
    std::replace(binary.begin(), binary.end(), '/', '\\');
    binary = "Z:" + binary;
  }
  command.push_back(binary);
  return command;
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  ConsoleWindowTest() {
    write_file(dir_.path() / "config.ini", "[settings]\nport = " + std::to_string(taken_.port()) +
                                               "\ntarget_dir = up\nlog_file = events.log\n");
  }
  std::string listen_failure() const {
    return "cannot listen on 127.0.0.1:" + std::to_string(taken_.port());
  }

  TakenPort taken_;
  TempDir dir_;
};

TEST_F(ConsoleWindowTest, FailedStartOnAConsoleOfItsOwnWaitsForEnterOnWindowsOnly) {
  TerminalProcess server(dir_.path(), server_command());
  if (!windows_target()) {
    EXPECT_EQ(server.wait_for_exit(), std::optional<int>(1)) << server.output();
    EXPECT_NE(shown(server.output()).find(shown(listen_failure())), std::string::npos);
    EXPECT_EQ(shown(server.output()).find(shown(prompt)), std::string::npos) << server.output();
    return;
  }
  ASSERT_TRUE(server.wait_to_show(listen_failure())) << server.output();
  ASSERT_TRUE(server.wait_to_show(prompt)) << server.output();
  ASSERT_TRUE(server.wait_for_key_input()) << server.output();
  EXPECT_TRUE(server.running()) << "it did not wait for Enter";
  server.type("\r");
  EXPECT_EQ(server.wait_for_exit(), std::optional<int>(1)) << server.output();
}

TEST_F(ConsoleWindowTest, FailedStartOnAConsoleOfAnotherProgramExitsAtOnce) {
  if (!windows_target()) GTEST_SKIP() << "Windows only: the console is shared with cmd.exe";
  TerminalProcess server(dir_.path(), server_command({"cmd", "/c"}));
  EXPECT_EQ(server.wait_for_exit(), std::optional<int>(1)) << server.output();
  EXPECT_NE(shown(server.output()).find(shown(listen_failure())), std::string::npos)
      << server.output();
  EXPECT_EQ(shown(server.output()).find(shown(prompt)), std::string::npos) << server.output();
}

}  // namespace
}  // namespace quillmere::test
