// System calls that fail on demand, for the code under test in one test
// executable: failing_calls.cpp defines the calls themselves, and each passes
// on to the system's own unchanged unless the calling thread has asked for a
// failure. They stand for what a disk or the kernel does at its limits:
// writeback that fails for one file while the sync of its file system finds
// nothing (another caller took the error), a close that fails, memory the
// system refuses to map, a random number the kernel cannot give.
#pragma once

#include <string>

namespace quillmere::test {

/// The failures asked for on the calling thread.
struct FailingCalls {
  /// A regular file whose content begins with this (when not empty) lost
  /// its writeback: every sync of it, and every wait for its writeback,
  /// fails with EIO. The sync of its file system succeeds.
  std::string lost_writeback_prefix;
  /// When not 0: every close of a regular file closes it and fails with this.
  int close_error = 0;
  /// When not 0: every anonymous memory mapping fails with this.
  int map_error = 0;
};

/// The calling thread's failures; cleared by FailingCallsScope.
FailingCalls& failing_calls();

/// How often the calling thread synced a whole file system.
int file_system_syncs();

/// Makes the `nth` call of getrandom from now on, on any thread (the disk
/// work of an upload runs on threads of its own), fail with `error`, once.
void fail_random_call(int nth, int error);

/// Asks for `calls` on the calling thread until destroyed.
class FailingCallsScope {
 public:
  explicit FailingCallsScope(FailingCalls calls);
  ~FailingCallsScope();
  FailingCallsScope(const FailingCallsScope&) = delete;
  FailingCallsScope& operator=(const FailingCallsScope&) = delete;
};

}  // namespace quillmere::test
