// Answers below /uploads/: a stored file streamed from disk with validators,
// conditional requests and single byte ranges.
#pragma once

#include "http/beast.hpp"
#include "web/site.hpp"

namespace quillmere::http {

/// Serves the stored file the request names, or answers 404, 304, 206 or 416.
asio::awaitable<SentSummary> send_stored_file(Stream& stream, const Request& request,
                                              const web::Site& site, bool keep_alive);

}  // namespace quillmere::http
