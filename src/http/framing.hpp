// What a request header says about how its body is framed and whether the
// client waits to be told to send it (RFC 9112 section 6, RFC 9110 10.1.1).
#pragma once

#include <string_view>

namespace quillmere::http {

/// How a request's Transfer-Encoding may be read.
enum class Framing {
  readable,         ///< no transfer coding, or chunked alone
  bad_request,      ///< chunked more than once or not last: the body's end is unknown
  not_implemented,  ///< another coding, such as gzip, before a last chunked or alone: unreadable
};

/// Judges the request's Transfer-Encoding field values, several fields joined
/// with ", " (empty when there is none).
Framing check_transfer_coding(std::string_view codings);

/// Whether to send "100 Continue" for this Expect field value: for
/// "100-continue", case-insensitively, and only from HTTP/1.1 (version 11)
/// on, as an HTTP/1.0 client takes any answer for the final one.
bool wants_continue(std::string_view expect, unsigned version);

}  // namespace quillmere::http
