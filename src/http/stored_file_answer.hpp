// The answer to a request for a stored file, decided from the request and
// the opened file's facts: validators, conditional requests and a single
// byte range (file_conditions.hpp), the media type and HEAD. Sending it is
// file_response.hpp's.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include <boost/beast/http/empty_body.hpp>

#include "http/beast.hpp"
#include "http/file_conditions.hpp"

namespace quillmere::http {

/// What the answer to a stored file is made from: the opened file's facts.
struct StoredFileFacts {
  FileStamp stamp;
  std::string_view relative;  ///< its path below the target folder, which gives the media type
};

/// The answer to a request for a stored file: its header, and the stretch of
/// the file's bytes that follows it (empty for HEAD, 304 and 416).
struct FileAnswer {
  bhttp::response<bhttp::empty_body> header;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

/// Validators, conditional requests and a single byte range for the file.
FileAnswer stored_file_answer(const Request& request, const StoredFileFacts& file, bool keep_alive);

/// The status for a stored file that could not be opened, by the reason
/// open_stored_file gave: 404 only when there is no such file (`ec` clear),
/// 503 when descriptors or memory ran out, 500 for any other error.
bhttp::status no_stored_file_status(const std::error_code& ec);

}  // namespace quillmere::http
