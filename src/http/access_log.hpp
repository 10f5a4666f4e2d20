// One console line per request on standard output, apart from the event log:
// 127.0.0.1 "GET /report HTTP/1.1" 200 1234 0.4ms
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::http {

/// The status of a request that got no answer because its client left, or
/// went silent, before the request was complete. Its access line shows "-"
/// for the status and ends in "(client left)".
inline constexpr unsigned client_left = 0;

/// What one access line tells.
struct AccessRecord {
  std::string_view client;
  std::string_view method;
  std::string_view target;
  unsigned version = 11;
  unsigned status = 0;
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::duration elapsed{};
};

/// The access line for `record`, ended by a line feed.
std::string access_line(const AccessRecord& record);

/// Queues the line for the console and returns at once; it never waits on
/// standard output. Lines stay whole; when standard output takes nothing for
/// long, lines are dropped and a later line says how many.
void log_access(const AccessRecord& record);

/// Writes what is queued, then `last_line`, waiting at most `bound` for
/// standard output; nothing is written afterwards.
void close_access_log(std::string_view last_line, std::chrono::milliseconds bound);

}  // namespace quillmere::http
