/*
 * Runs the power-cut file system as a child process and drives it through command-line options,
 * signals and small files beside the mountpoint. The constructor spawns the child and polls the
 * mount table until the mount shows; a cut or sync sends a signal and waits for a file in answer.
 * Unmounting detaches the mount, reaps the child and only then reads the report, since the child
 * rewrites the backing folder and writes its counts while it shuts down. A positive pid_ means
 * there is a child to signal or unmount, and -1 means there is none.
 */
#include "powercut/mount.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Longest wait for a mount to appear or a file system to end.
constexpr std::chrono::seconds mount_timeout{20};
/// How often a mount, an unmount or a child's end is looked for.
constexpr std::chrono::milliseconds poll_interval{2};

// The argument vector borrows the characters of `args`, which outlive the spawn call, and ends
// with the null pointer that exec requires. Standard error goes to a file so that a failed mount
// can be explained later.
pid_t spawn(const std::vector<std::string>& args, const fs::path& stderr_file) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, so the message is made from
  // rc.
  if (rc != 0) throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(rc));
  return pid;
}

/// Waits up to `timeout` for `pid` to end; its exit status, or -1 while it runs.
int wait_end(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A death by signal is folded into the exit status as shells do: SIGKILL (9) gives 137. No
    // ended child can therefore look like the -1 of a running one.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A pid that cannot be waited for counts as ended with a failure, so callers do not poll until
    // the deadline. An interrupted wait just goes round again.
    if (r < 0 && errno != EINTR) return 255;
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(poll_interval);
  }
}

// From the mount table: a frozen file system answers no stat.
bool is_mounted(const fs::path& mountpoint) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The fifth field is the mount point: "36 35 0:50 / /tmp/mnt rw" leaves "/tmp/mnt" in `point`.
    // The comparison is by text, so the mountpoint must be spelled as the kernel lists it.
    fields >> id >> parent >> device >> root >> point;
    if (point == mountpoint.string()) return true;
  }
  return false;
}

int run_fusermount(const std::vector<std::string>& args) {
  pid_t pid = spawn(args, "/dev/null");
  return wait_end(pid, std::chrono::milliseconds(mount_timeout));
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> powercut_unavailable() {
  // The static's initializer runs once per process, so later callers get the first answer without
  // another mount.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      return std::string("FUSE cannot be mounted here: /dev/fuse: ") + std::strerror(errno);
    }
    if (!on_path("fusermount3"))
      return "FUSE cannot be mounted here: no fusermount3 (Debian: fuse3)";
    TempDir probe;
    fs::create_directories(probe.path() / "backing");
    fs::create_directories(probe.path() / "mnt");
    try {
      PowercutMount mount(probe.path() / "backing", probe.path() / "mnt");
      mount.unmount();
    } catch (const std::exception& e) {
      return std::string("FUSE cannot be mounted here: ") + e.what();
    }
    return std::nullopt;
  }();
  return reason;
}

PowercutMount::PowercutMount(fs::path backing, fs::path mountpoint, CutPlan plan)
    : backing_(std::move(backing)), mountpoint_(std::move(mountpoint)) {
  // Both files sit next to the mountpoint, not below it: /t/mnt gives /t/mnt.report and
  // /t/mnt.stderr. They stay readable while the mount is frozen.
  report_ = mountpoint_.parent_path() / (mountpoint_.filename().string() + ".report");
  stderr_file_ = mountpoint_.parent_path() / (mountpoint_.filename().string() + ".stderr");
  // Files left by an earlier mount at the same place must go first; an old ".failed" would make
  // failure_given() true before any call failed.
  fs::remove(report_);
  fs::remove(report_.string() + ".cut");
  fs::remove(report_.string() + ".sync");
  fs::remove(report_.string() + ".failed");
  std::vector<std::string> args{POWERCUT_FS, backing_.string(), mountpoint_.string(),
                                "--report=" + report_.string()};
  if (plan.cut_after != 0) args.push_back("--cut-after=" + std::to_string(plan.cut_after));
  if (plan.writeback > 0) {
    args.push_back("--writeback=" + std::to_string(plan.writeback));
    args.push_back("--seed=" + std::to_string(plan.seed));
  }
  if (plan.writeback_of != Writeback::all) {
    args.push_back(std::string("--writeback-only=") +
                   (plan.writeback_of == Writeback::files ? "files" : "folders"));
  }
  if (!plan.failure.kind.empty()) {
    // A plan of kind "sync", at 3, error "EIO" becomes --fail=sync:3:EIO.
    args.push_back("--fail=" + plan.failure.kind + ":" + std::to_string(plan.failure.at) + ":" +
                   plan.failure.error);
  }
  pid_ = spawn(args, stderr_file_);
  const auto deadline = Clock::now() + mount_timeout;
  while (!is_mounted(mountpoint_)) {
    // With no timeout this is a single look at the child, which notices one that ended before it
    // mounted.
    int status = wait_end(pid_, std::chrono::milliseconds(0));
    if (status >= 0 || Clock::now() > deadline) {
      if (status < 0) {
        ::kill(pid_, SIGKILL);
        wait_end(pid_, std::chrono::milliseconds(mount_timeout));
      }
      pid_ = -1;
      std::string err = read_file(stderr_file_);
      throw std::runtime_error("the power-cut file system did not mount at " +
                               mountpoint_.string() + (status < 0 ? " in time" : "") +
                               (err.empty() ? std::string() : ": " + err));
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

PowercutMount::~PowercutMount() {
  if (pid_ > 0) {
    try {
      unmount();
    } catch (...) {
    }
  }
}

void PowercutMount::signal(int number, const char* ack) {
  if (pid_ <= 0) return;
  const fs::path ack_file = report_.string() + ack;
  // The old acknowledgement is removed before the signal is sent; otherwise a second cut or sync
  // would return at once on the first one's file.
  fs::remove(ack_file);
  ::kill(pid_, number);
  const auto deadline = Clock::now() + mount_timeout;
  while (!fs::exists(ack_file)) {
    if (Clock::now() > deadline)
      throw std::runtime_error("the power-cut file system took no signal");
    std::this_thread::sleep_for(poll_interval);
  }
}

void PowercutMount::cut() {
  signal(SIGUSR1, ".cut");
}

void PowercutMount::sync_all() {
  signal(SIGUSR2, ".sync");
}

bool PowercutMount::failure_given() const {
  return fs::exists(report_.string() + ".failed");
}

MountReport PowercutMount::unmount() {
  if (pid_ <= 0) throw std::runtime_error("not mounted");
  const auto deadline = Clock::now() + mount_timeout;
  // A file still open there keeps the mount busy for a moment; then detach it.
  while (is_mounted(mountpoint_) &&
         run_fusermount({"fusermount3", "-u", "-q", mountpoint_.string()}) != 0) {
    if (Clock::now() > deadline) {
      // After 20 seconds of refusals, -z detaches the mount lazily: the name goes now, the file
      // system ends when its last user does.
      run_fusermount({"fusermount3", "-u", "-z", "-q", mountpoint_.string()});
      break;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  int status = wait_end(pid_, std::chrono::milliseconds(mount_timeout));
  if (status < 0) {
    ::kill(pid_, SIGKILL);
    wait_end(pid_, std::chrono::milliseconds(mount_timeout));
  }
  // Cleared before the status check, so that the destructor does not unmount again after a throw.
  pid_ = -1;
  if (status != 0) {
    throw std::runtime_error("the power-cut file system ended with status " +
                             std::to_string(status) + ": " + read_file(stderr_file_));
  }
  std::ifstream report(report_);
  MountReport counted;
  std::string word;
  unsigned long number = 0;
  // Reads pairs of word and number until the end: "calls 7" sets calls, while a word not named
  // here, as in "sync 3", becomes tried["sync"] = 3.
  while (report >> word >> number) {
    if (word == "calls") {
      counted.calls = number;
    } else if (word == "cut") {
      counted.cut_at = number;
    } else if (word == "failed") {
      counted.failed = number != 0;
    } else {
      counted.tried[word] = number;
    }
  }
  return counted;
}

std::map<std::string, std::string> tree_contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      contents[name + "/"] = "";
    } else {
      contents[name] = read_file(entry.path());
    }
  }
  return contents;
}

}  // namespace quillmere::test
