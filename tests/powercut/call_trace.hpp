// The system calls of a process as `strace -f -y` writes them, one call a
// line (a call another thread interrupted is joined from its "<unfinished
// ...>" and "<... resumed>" lines), for checks of the order of a server's
// calls on a real file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

/// One argument as strace shows it: a descriptor with its path ("5</a/b>"),
/// a quoted string, or anything else as written.
struct CallArg {
  std::string text;      ///< as written
  int fd = -1;           ///< a descriptor, or AT_FDCWD (-100), when it shows one
  std::string path;      ///< the path shown with a descriptor, or the text of a quoted string
  bool deleted = false;  ///< the descriptor's file has no name ("(deleted)")
};

/// One completed call.
struct Call {
  std::size_t begin = 0;  ///< where it began among all lines of the trace
  std::size_t end = 0;    ///< where it returned
  int pid = 0;
  std::string name;
  std::vector<CallArg> args;
  long result = -1;
  std::string result_path;  ///< the path shown with a descriptor it returned
};

/// The completed calls of an `strace -f -y` trace, in the order they began;
/// signals, exits and calls that never returned are left out.
std::vector<Call> parse_trace(std::string_view trace);

/// `path` (absolute, or relative to the folder `at` shows) made absolute.
std::string resolve(const CallArg& at, const std::string& path);

}  // namespace quillmere::test
