// The power-cut file system (powercut_fs) mounted for one test: started as a
// child process over a backing folder, cut, and unmounted, after which the
// backing folder holds only what was durable at the cut.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::test {

/// Why the power-cut file system cannot be mounted here (no /dev/fuse, no
/// fusermount3, mounting not permitted), or nullopt when it can. Tries one
/// mount the first time it is asked.
std::optional<std::string> powercut_unavailable();

/// Which nodes the writeback at the cut concerns.
enum class Writeback { all, files, folders };

/// A call made to fail: the `at`-th call of `kind` ("sync", "write",
/// "rename" or "create") returns `error` ("EIO" or "ENOSPC").
struct Failure {
  std::string kind;  ///< empty: no call fails
  unsigned long at = 0;
  std::string error = "EIO";
};

/// How to mount.
struct CutPlan {
  unsigned long cut_after = 0;  ///< cut once this many changing calls completed; 0: never by count
  double writeback = 0;         ///< chance that a file or folder was written back at the cut
  unsigned long long seed = 0;  ///< seed of that choice
  Writeback writeback_of = Writeback::all;
  Failure failure;
};

/// What the file system counted, as it reported at its end.
struct MountReport {
  unsigned long calls = 0;                     ///< changing calls that completed
  unsigned long cut_at = 0;                    ///< the count at the cut; 0: no cut
  std::map<std::string, unsigned long> tried;  ///< calls of each failure kind tried
  bool failed = false;                         ///< the failure asked for was given
};

/// One mount of the power-cut file system.
class PowercutMount {
 public:
  /// Mounts `backing` at `mountpoint` (both exist) and waits until the mount
  /// is there; throws std::runtime_error, with the file system's error
  /// output, when it does not come.
  PowercutMount(std::filesystem::path backing, std::filesystem::path mountpoint, CutPlan plan = {});
  /// Unmounts if still mounted.
  ~PowercutMount();
  PowercutMount(const PowercutMount&) = delete;
  PowercutMount& operator=(const PowercutMount&) = delete;

  const std::filesystem::path& path() const { return mountpoint_; }

  /// Cuts the power now: every call after this returns fails.
  void cut();
  /// Makes everything durable now, as sync(2) would on a file system that got
  /// it; takes effect before any later call.
  void sync_all();
  /// Whether the failure of the plan has been given, by a call that returned.
  bool failure_given() const;
  /// Unmounts and waits for the file system to end; afterwards the backing
  /// folder holds the durable state if the power was cut. Returns what the
  /// file system counted.
  MountReport unmount();

 private:
  /// Sends `number` and waits for the file system's acknowledgement file.
  void signal(int number, const char* ack);

  std::filesystem::path backing_;
  std::filesystem::path mountpoint_;
  std::filesystem::path report_;
  pid_t pid_ = -1;
  std::filesystem::path stderr_file_;
};

/// Every regular file below `dir`, by its path relative to `dir` ("a/b.txt"),
/// with its content; folders show as "name/" with an empty value.
std::map<std::string, std::string> tree_contents(const std::filesystem::path& dir);

}  // namespace quillmere::test
