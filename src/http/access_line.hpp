// What one access line tells, and its text: one console line per request on
// standard output, apart from the event log:
// 127.0.0.1 "GET /report HTTP/1.1" 200 1234 0.4ms
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::http {

/// What one access line tells.
struct AccessRecord {
  std::string_view client;
  std::string_view method;
  std::string_view target;
  unsigned version = 11;
  unsigned status = 0;  ///< of the answer, when there was one
  /// The request got no answer because its client left, or went silent,
  /// before it was complete: the line shows "-" for the status and ends in
  /// "(client left)".
  bool client_left = false;
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::duration elapsed{};
};

/// The access line for `record`, ended by a line feed.
std::string access_line(const AccessRecord& record);

}  // namespace quillmere::http
