// Tables of request bytes and the answers, folder and event log they must
// lead to, run against a session in process (support/in_process_server.hpp).
// Each case is fed whole, byte by byte and split in two at every offset, the
// session reading each piece before the next is sent: however the bytes
// arrive, the answers and their effects must be the same.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/in_process_server.hpp"

namespace quillmere::test {

/// In any text of a case, "{drop}" stands for the target folder ("{drop}/"
/// and a name for the two joined as the server joins them) and
/// "{index_length}" for the size of the upload form page. Records are
/// compared in the system's encoding, as the event log writes them.
inline constexpr const char* drop_token = "{drop}";

/// One answer the client must read.
struct Expected {
  unsigned status;
  /// Header fields the answer carries with these values; nullopt: absent.
  std::vector<std::pair<std::string, std::optional<std::string>>> fields = {};
  /// The body exactly; not compared when nullopt.
  std::optional<std::string> body = std::nullopt;
  /// It answers a HEAD request, and so has no body.
  bool to_head = false;
};

/// Bytes the client sends, then the answers it reads before it sends more.
struct Step {
  std::string send;
  std::vector<Expected> answers;
};

/// The target folder's files by relative path.
using Files = std::map<std::string, std::string>;

/// One case of a table: what the client sends and reads, and what the
/// folder and the event log hold after it.
struct SessionCase {
  const char* name;
  std::vector<Step> steps;
  /// The server closes the connection after the last answer; otherwise a
  /// further GET / on it must be answered.
  bool closes = false;
  /// The target folder afterwards; unchanged from the files before when nullopt.
  std::optional<Files> after = std::nullopt;
  /// The event log's records written, as "[LEVEL] message".
  std::vector<std::string> records = {};
  /// Fed whole only: too large to feed a byte at a time.
  bool whole_only = false;
  /// Split at every this many bytes only: each split stores many files.
  std::size_t split_every = 1;
};

/// Shows a case by its name in the test's output.
inline void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << c.name;
}

/// The files in the target folder before each feed of every case.
const Files& files_before();

/// Runs `c` against a session of `server`, in every feed; each failure says
/// which feed it came from.
void run_session_case(InProcessServer& server, const SessionCase& c);

/// Everything below `dir` by relative path ("/" between folders); a folder
/// shows as "<folder>".
Files snapshot(const std::filesystem::path& dir);

/// The records of an event log's text as "[LEVEL] message", split at line
/// feeds, timestamps taken off.
std::vector<std::string> records_of(const std::string& log);

/// A request "METHOD target HTTP/1.1" with Host 127.0.0.1, then `extra`
/// (whole lines), then the empty line.
std::string request(std::string_view method, std::string_view target, std::string_view extra = {});

/// "SUCCESS: name → {drop}/name (from 127.0.0.1)".
std::string stored_line(const std::string& name);

}  // namespace quillmere::test
