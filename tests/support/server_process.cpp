#include "support/server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/target.hpp"

extern char** environ;

namespace quillmere::test {
namespace {

/// Exit status of a child that could not run the binary (the shell's choice).
constexpr int exec_failed = 127;
/// How often the process table is polled while waiting for the child to end.
constexpr std::chrono::milliseconds reap_interval{10};
/// How often the drainer looks at the quit flag while the pipes stay silent.
constexpr int drain_poll_ms = 100;
/// How long the last output may trail the child's end (it is already written).
constexpr std::chrono::milliseconds drain_grace{2'000};
/// Bytes read from a pipe at once.
constexpr std::size_t pipe_chunk = 16u << 10;

/// True when `err` holds a report of a sanitizer build (address, leak,
/// thread or undefined behaviour).
bool has_sanitizer_report(std::string_view err) {
  return err.find("Sanitizer: ") != std::string_view::npos ||
         err.find(" runtime error: ") != std::string_view::npos;
}

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

/// The parent's environment with `extra` entries added or replacing theirs.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& entry : extra) {
    std::string prefix = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    env.push_back(entry);
  }
  return env;
}

/// The limits to set in a child: each soft value as asked, the hard one raised
/// to it when lower.
std::vector<std::pair<int, rlimit>> child_limits(
    const std::vector<std::pair<int, std::uint64_t>>& asked) {
  std::vector<std::pair<int, rlimit>> limits;
  for (const auto& [resource, value] : asked) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) throw sys_error("getrlimit");
    limit.rlim_cur = static_cast<rlim_t>(value);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) {
      limit.rlim_max = limit.rlim_cur;
    }
    limits.emplace_back(resource, limit);
  }
  return limits;
}

// The call-failing library (support/fail_calls.cpp), for the test binaries
// whose build names it.
#ifdef QUILLMERE_FAIL_CALLS_LIBRARY
constexpr const char* fail_calls_library = QUILLMERE_FAIL_CALLS_LIBRARY;
#else
constexpr const char* fail_calls_library = nullptr;
#endif

/// The environment entries that preload the call-failing library with `rules`
/// and have it list what it failed in `log`.
std::vector<std::string> failing_environment(const std::vector<std::string>& rules,
                                             const std::filesystem::path& log) {
  if (rules.empty()) return {};
  if (!fail_calls_library) {
    throw std::runtime_error(
        "this test binary is built without the call-failing library "
        "(define QUILLMERE_FAIL_CALLS_LIBRARY for it)");
  }
  std::string joined;
  for (const std::string& rule : rules) joined += (joined.empty() ? "" : ";") + rule;
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + fail_calls_library,
                                  "FAIL_CALLS=" + joined, "FAIL_CALLS_LOG=" + log.string()};
  // AddressSanitizer wants to be the first library loaded unless told otherwise.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  return env;
}

}  // namespace

std::string describe(const ExitStatus& status) {
  switch (status.kind) {
    case ExitStatus::exited:
      return "exit " + std::to_string(status.code);
    case ExitStatus::signalled:
      return "signal " + std::to_string(status.code) + " (" + strsignal(status.code) + ")";
    case ExitStatus::running:
      break;
  }
  return "still running";
}

bool is_success(const ExitStatus& status) {
  return status.kind == ExitStatus::exited && status.code == 0;
}

bool is_failure(const ExitStatus& status) {
  return status.kind == ExitStatus::exited && status.code != 0;
}

ServerProcess::ServerProcess(std::string config_ini)
    : ServerProcess([&] {
        Launch launch;
        launch.config_ini = std::move(config_ini);
        return launch;
      }()) {}

ServerProcess::ServerProcess(const TempDir& dir)
    : ServerProcess([&] {
        Launch launch;
        launch.dir = dir.path();
        return launch;
      }()) {}

ServerProcess::ServerProcess(Launch launch) {
  if (launch.dir.empty()) {
    own_dir_ = std::make_unique<TempDir>();
    dir_ = own_dir_->path();
  } else {
    dir_ = launch.dir;
  }
  if (launch.config_ini) write_file(dir_ / "config.ini", *launch.config_ini);
  leave_stdout_unread_ = launch.leave_stdout_unread;
  stderr_paused_ = launch.leave_stderr_unread;
  for (int attempt = 1;; ++attempt) {
    spawn(launch);
    if (!launch.await_listening) return;
    try {
      await_listening();
      return;
    } catch (...) {
      bool silent = false;
      {
        std::lock_guard lock(mutex_);
        silent = out_.empty() && err_.empty();
      }
      // Under Wine, a start on a busy machine has been seen to end at once
      // with status 1 and nothing printed: Wine's loader giving up, since the
      // server prints a line on every way out. That start is made again once.
      const bool loader_gave_up = windows_target() && silent && attempt == 1 &&
                                  status_.kind == ExitStatus::exited && status_.code == 1;
      if (!loader_gave_up) {
        shut_down();
        throw;
      }
      if (drainer_.joinable()) drainer_.join();
      std::lock_guard lock(mutex_);
      drained_ = false;
      quit_ = false;
      status_ = {};
    }
  }
}

ServerProcess::~ServerProcess() {
  shut_down();
}

void ServerProcess::spawn(const Launch& launch) {
  // Everything the child needs is prepared here: between fork and exec it may
  // only make async-signal-safe calls.
  std::string binary = binary_under_test();
  std::string run_by = launcher();
  std::string dir = dir_.string();
  std::vector<std::pair<int, rlimit>> limits = child_limits(launch.limits);
  std::vector<std::string> extra = launch.env;
  for (std::string& entry : failing_environment(launch.fail_calls, dir_ / failed_calls_file))
    extra.push_back(std::move(entry));
  std::vector<std::string> env = merged_environment(extra);
  std::vector<std::string> args = launch.args;
  // The hard limit too: the server raises its soft limit to the hard one.
  const rlim_t file_limit = launch.open_file_limit.value_or(0);
  const rlimit files{file_limit, file_limit};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> wrapper = launch.wrapper;
  std::vector<char*> argv;
  for (std::string& arg : wrapper) argv.push_back(arg.data());
  if (!run_by.empty()) argv.push_back(run_by.data());
  argv.push_back(binary.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* program = !wrapper.empty() ? wrapper[0].c_str()
                        : run_by.empty() ? binary.c_str()
                                         : run_by.c_str();
  const std::vector<int> closed = launch.closed_descriptors;
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw sys_error("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) throw sys_error("pipe2");
  pid_ = ::fork();
  if (pid_ == 0) {
    for (const auto& [resource, limit] : limits) {
      if (::setrlimit(resource, &limit) != 0) ::_exit(exec_failed);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(err[1], 2) < 0)
      ::_exit(exec_failed);
    for (int fd : closed) ::close(fd);
    if (file_limit > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(exec_failed);
    // A launcher is looked up on PATH as a shell would.
    ::execvpe(program, argv.data(), envp.data());
    ::_exit(exec_failed);
  }
  int fork_error = errno;
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(err[0]);
    errno = fork_error;
    throw sys_error("fork");
  }
  drainer_ = std::thread(&ServerProcess::drain, this, out[0], err[0]);
}

void ServerProcess::drain(int out_fd, int err_fd) {
  int fds[2] = {out_fd, err_fd};
  std::string* sinks[2] = {&out_, &err_};
  while (!quit_ && (fds[0] >= 0 || fds[1] >= 0)) {
    // poll skips fd -1: a paused stream is left to fill.
    pollfd polls[2] = {{stdout_paused_ ? -1 : fds[0], POLLIN, 0},
                       {stderr_paused_ ? -1 : fds[1], POLLIN, 0}};
    if (::poll(polls, 2, drain_poll_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || polls[i].revents == 0) continue;
      char chunk[pipe_chunk];
      ssize_t n = ::read(fds[i], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i]);
        fds[i] = -1;
        continue;
      }
      std::lock_guard lock(mutex_);
      sinks[i]->append(chunk, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  std::lock_guard lock(mutex_);
  drained_ = true;
  changed_.notify_all();
}

void ServerProcess::await_listening() {
  static const std::regex listening_line(
      R"((?:^|\n)Listening on http://127\.0\.0\.1:(\d{1,5}) \(press Ctrl\+C to stop\)\r?\n)");
  {
    std::unique_lock lock(mutex_);
    std::smatch match;
    changed_.wait_for(lock, start_timeout,
                      [&] { return std::regex_search(out_, match, listening_line) || drained_; });
    if (!match.empty()) {
      unsigned long port = std::stoul(match[1].str());
      if (port == 0 || port > 65535) throw std::runtime_error("listening line names port 0");
      port_ = static_cast<std::uint16_t>(port);
      stdout_paused_ = leave_stdout_unread_;
      return;
    }
  }
  ExitStatus now = wait_exit(std::chrono::milliseconds{0});
  throw std::runtime_error("the server printed no listening line (" + describe(now) +
                           ")\n--- stdout ---\n" + stdout_text() + "\n--- stderr ---\n" +
                           stderr_text());
}

std::string ServerProcess::stdout_text() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ServerProcess::stderr_text() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::string ServerProcess::failed_calls() const {
  return read_file(dir_ / failed_calls_file);
}

bool ServerProcess::wait_for(const std::string& stream, std::string_view needle,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout,
                    [&] { return stream.find(needle) != std::string::npos || drained_; });
  return stream.find(needle) != std::string::npos;
}

bool ServerProcess::wait_for_stdout(std::string_view needle,
                                    std::chrono::milliseconds timeout) const {
  return wait_for(out_, needle, timeout);
}

bool ServerProcess::wait_for_stderr(std::string_view needle,
                                    std::chrono::milliseconds timeout) const {
  return wait_for(err_, needle, timeout);
}

ExitStatus ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_.kind == ExitStatus::running) {
    int raw = 0;
    pid_t reaped = ::waitpid(pid_, &raw, WNOHANG);
    if (reaped == pid_) {
      status_ = WIFEXITED(raw) ? ExitStatus{ExitStatus::exited, WEXITSTATUS(raw)}
                               : ExitStatus{ExitStatus::signalled, WTERMSIG(raw)};
      // What the pipes still hold completes the output.
      stdout_paused_ = false;
      stderr_paused_ = false;
      break;
    }
    if (reaped < 0 && errno != EINTR) throw sys_error("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) return status_;
    std::this_thread::sleep_for(reap_interval);
  }
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, drain_grace, [&] { return drained_; });
  return status_;
}

ExitStatus ServerProcess::stop(int signal, std::chrono::milliseconds timeout) {
  // Wine ends a process at once on SIGTERM; a Windows program is asked to stop
  // by a console event, and SIGINT is what Wine turns into Ctrl+C.
  if (windows_target() && signal == SIGTERM) signal = SIGINT;
  // Only a child not yet reaped is signalled, so the PID cannot be another's.
  if (status_.kind == ExitStatus::running) ::kill(pid_, signal);
  return wait_exit(timeout);
}

void ServerProcess::shut_down() {
  if (pid_ > 0 && status_.kind == ExitStatus::running) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = {ExitStatus::signalled, SIGKILL};
  }
  quit_ = true;
  if (drainer_.joinable()) drainer_.join();
  own_dir_.reset();
  // A sanitizer build of the server reports on its standard error; the report
  // fails the test that ran it, whatever the test itself looked at.
  if (has_sanitizer_report(err_)) ADD_FAILURE() << "the server reported:\n" << err_;
}

RunResult run_to_exit(const std::filesystem::path& dir, std::vector<std::string> env,
                      std::vector<std::string> args) {
  Launch launch;
  launch.dir = dir;
  launch.await_listening = false;
  launch.env = std::move(env);
  launch.args = std::move(args);
  ServerProcess server(std::move(launch));
  RunResult result;
  result.status = server.wait_exit();
  result.out = server.stdout_text();
  result.err = server.stderr_text();
  return result;
}

}  // namespace quillmere::test
