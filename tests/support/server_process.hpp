// The server binary run as a child process in a temporary working directory,
// with its console output captured.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace quillmere::test {

// The waits below end as soon as what they wait for happens, within a second
// on an idle machine. Their bounds are only there so that a server that never
// does it fails the test instead of hanging it; a busy machine, or Wine
// starting a Windows program, must not fail a correct server.
/// Longest wait for the listening line of a start meant to succeed.
inline constexpr std::chrono::milliseconds start_timeout{120'000};
/// Longest wait for the server to end, after a stop signal or a failed start.
inline constexpr std::chrono::milliseconds exit_timeout{60'000};

/// How a child process stands or how it ended.
struct ExitStatus {
  enum Kind { running, exited, signalled } kind = running;
  int code = 0;  ///< the exit code when exited, the signal number when signalled
};

/// "exit 0", "exit 1", "signal 6" or "still running", for test messages.
std::string describe(const ExitStatus& status);

/// True when the process exited with status 0.
bool is_success(const ExitStatus& status);

/// True when the process exited with a non-zero status (a crash does not count).
bool is_failure(const ExitStatus& status);

/// How to start the server. Fill it field by field: g++ 12 with -Wextra
/// rejects designated initialisers that leave fields out.
struct Launch {
  std::optional<std::string> config_ini;    ///< written to config.ini first; none when nullopt
  std::filesystem::path dir;                ///< working directory; a fresh one when empty
  bool await_listening = true;              ///< wait for the listening line, take the port
  std::vector<std::string> env;             ///< extra or replaced environment entries "NAME=value"
  std::vector<std::string> args;            ///< arguments after the program's name
  std::optional<unsigned> open_file_limit;  ///< the child's soft and hard limit on open files
  /// After the listening line stdout is left unread, a pipe that fills and
  /// stays full, until resume_stdout() or the server's end.
  bool leave_stdout_unread = false;
  /// From the start stderr is left unread, a pipe that fills and stays full,
  /// until resume_stderr() or the server's end.
  bool leave_stderr_unread = false;
  /// Standard descriptors (0 to 2) closed in the child before it runs, as a
  /// shell's `>&-` does.
  std::vector<int> closed_descriptors;
  /// Other resource limits (RLIMIT_*, soft value) set in the child before it runs.
  std::vector<std::pair<int, std::uint64_t>> limits;
  /// Calls made to fail (or slow) in the child, each rule as
  /// "function[~text]@K=ERRNO", "function[~text]@K+=ERRNO" or
  /// "function[~text]@K+=pause:MS" (support/fail_calls.cpp says what they
  /// mean), through a library preloaded into it; Linux builds only.
  std::vector<std::string> fail_calls;
  /// A program and its arguments that run the binary (strace and its
  /// options, say), looked up on PATH; pid() is then the program's.
  std::vector<std::string> wrapper;
};

/// The name of the file in the working directory that lists the calls
/// Launch::fail_calls made fail, one line each ("openat2 1 EIO").
inline constexpr std::string_view failed_calls_file = "failed-calls.log";

/// The server binary (QUILLMERE_BINARY) running as a child process, started
/// without arguments unless Launch::args has some, its stdout and stderr drained into strings.
/// Destroying it kills the child and removes a working directory it made itself.
class ServerProcess {
 public:
  /// Starts in a fresh directory holding config.ini with `config_ini` and waits
  /// until it listens; throws std::runtime_error, with the console output, when
  /// it does not.
  explicit ServerProcess(std::string config_ini);
  /// Starts in `dir`, which holds what the test put there, and waits until it
  /// listens; throws like the other constructors.
  explicit ServerProcess(const TempDir& dir);
  /// Starts as `launch` says; throws like the other constructors when awaiting.
  explicit ServerProcess(Launch launch);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  /// The port from the listening line; 0 when the start was not awaited.
  std::uint16_t port() const { return port_; }
  /// The working directory.
  const std::filesystem::path& dir() const { return dir_; }
  /// The child's process ID (the launcher's, when one runs the binary).
  pid_t pid() const { return pid_; }
  /// Standard output so far.
  std::string stdout_text() const;
  /// Standard error so far.
  std::string stderr_text() const;
  /// The calls Launch::fail_calls has made fail so far, one line each.
  std::string failed_calls() const;

  /// Waits up to `timeout` until stdout holds `needle`; false when it does not.
  bool wait_for_stdout(std::string_view needle,
                       std::chrono::milliseconds timeout = exit_timeout) const;
  /// Waits up to `timeout` until stderr holds `needle`; false when it does not.
  bool wait_for_stderr(std::string_view needle,
                       std::chrono::milliseconds timeout = exit_timeout) const;

  /// Waits up to `timeout` for the process to end; `running` when it has not.
  /// Once it reports an end, the captured output is complete.
  ExitStatus wait_exit(std::chrono::milliseconds timeout = exit_timeout);
  /// Sends `signal` to the child and waits for it to end as wait_exit does.
  ExitStatus stop(int signal = SIGTERM, std::chrono::milliseconds timeout = exit_timeout);
  /// Reads stdout again after Launch::leave_stdout_unread.
  void resume_stdout() { stdout_paused_ = false; }
  /// Reads stderr again after Launch::leave_stderr_unread.
  void resume_stderr() { stderr_paused_ = false; }

 private:
  void spawn(const Launch& launch);
  void drain(int out_fd, int err_fd);
  void await_listening();
  bool wait_for(const std::string& stream, std::string_view needle,
                std::chrono::milliseconds timeout) const;
  void shut_down();

  std::unique_ptr<TempDir> own_dir_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  ExitStatus status_;
  std::uint16_t port_ = 0;
  std::thread drainer_;  ///< owns the read ends of both pipes
  std::atomic<bool> quit_{false};
  bool leave_stdout_unread_ = false;
  std::atomic<bool> stdout_paused_{false};  ///< the drainer leaves stdout unread
  std::atomic<bool> stderr_paused_{false};  ///< the drainer leaves stderr unread
  mutable std::mutex mutex_;                ///< guards out_, err_ and drained_
  mutable std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool drained_ = false;  ///< both pipes reached their end
};

/// What a run that ended by itself showed.
struct RunResult {
  ExitStatus status;  ///< `running` when it had not ended within exit_timeout
  std::string out;
  std::string err;
};

/// Runs the server in `dir` until it ends by itself, for starts meant to fail;
/// past exit_timeout it is killed and reported as still running.
RunResult run_to_exit(const std::filesystem::path& dir, std::vector<std::string> env = {},
                      std::vector<std::string> args = {});

}  // namespace quillmere::test
