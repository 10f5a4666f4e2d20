// Validators, conditional requests and single byte ranges for stored files
// (RFC 9110 sections 8.8, 13 and 14).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::http {

/// What a stored file's validators are made from.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;  ///< modification time, nanoseconds since the epoch
};

/// A strong entity tag such as "\"1a2b-400-17f3c0\"" (quotes included) that
/// changes whenever the file is replaced or rewritten.
std::string make_etag(const FileStamp& stamp);

/// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t t);

/// Parses an IMF-fixdate (the only form we need to accept strictly; the two
/// obsolete forms may be rejected). nullopt when it is not one.
std::optional<std::time_t> parse_http_date(std::string_view text);

/// True when a GET/HEAD with these header values (empty when absent) is
/// answered 304: If-None-Match (weak comparison, "*" and lists) takes
/// precedence; only without it is If-Modified-Since compared, in whole seconds.
bool not_modified(std::string_view if_none_match, std::string_view if_modified_since,
                  std::string_view etag, std::time_t mtime);

/// The outcome of a Range header against a file of `size` bytes.
struct RangeDecision {
  enum Kind { whole, partial, unsatisfiable } kind = whole;
  std::uint64_t first = 0;  ///< first byte, for partial
  std::uint64_t last = 0;   ///< last byte, inclusive, for partial
};

/// Decides on a Range header (empty when absent) and an If-Range header
/// (empty when absent; when present the range applies only if it is an entity
/// tag strongly equal to `etag` or an HTTP date equal to `mtime`).
/// One range "bytes=a-b", "bytes=a-" or "bytes=-n" gives partial; several
/// ranges, another unit or a malformed value give whole; a range that starts at
/// or past the end (or a suffix of 0) gives unsatisfiable.
RangeDecision decide_range(std::string_view range, std::string_view if_range, std::string_view etag,
                           std::time_t mtime, std::uint64_t size);

}  // namespace quillmere::http
