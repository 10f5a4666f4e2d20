// The rules a server's own calls must keep on a real file system for its
// answers to survive a power cut, checked over a trace of them (the method of
// crash-consistency studies: record the calls, check the order):
//   - a file is renamed or linked onto a stored name only once its data is
//     synced: by fdatasync or fsync of that file, or a syncfs, that began
//     after its last write and ended before the rename or link began;
//   - no answer, and no SUCCESS record, goes out while a name that a rename,
//     a link or a folder creation made is not yet synced (by an fsync of its
//     folder or a syncfs that began after the name was made);
//   - no answer goes out while a record written to the event log is not yet
//     synced;
//   - no stored name is written in place, opened for writing, moved away or
//     removed (replacing it by a rename is how a file is stored).
// "Stored names" are the names directly in the target folder that are no
// staging names. The answers are the writes to sockets; the check is meant
// for one request at a time.
#pragma once

#include <string>
#include <vector>

#include "powercut/call_trace.hpp"

namespace quillmere::test {

/// Where the server under the trace keeps what the rules concern.
struct TracedServer {
  std::string target_dir;  ///< absolute, without a trailing slash
  std::string log_file;    ///< absolute
};

/// What the calls show.
struct CallCheck {
  std::vector<std::string> faults;    ///< each broken rule, with the call that broke it
  std::size_t answers = 0;            ///< writes to sockets seen
  std::size_t unnamed_files = 0;      ///< files opened with O_TMPFILE
  std::size_t file_system_syncs = 0;  ///< syncfs calls
  std::size_t stored = 0;             ///< renames and links onto stored names
};

/// Checks the rules above over `calls` (from parse_trace).
CallCheck check_call_order(const std::vector<Call>& calls, const TracedServer& server);

}  // namespace quillmere::test
