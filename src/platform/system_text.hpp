// The system's default text encoding, in which config.ini is read and the
// event log is written: the ANSI code page on Windows, UTF-8 elsewhere. The
// server itself works in UTF-8 throughout; these convert at the edge. The
// other texts the system gives are here too: how an error reads, and the
// local time of a moment.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::platform {

// The system's text encoding.

/// Bytes in the system's encoding as UTF-8, or where they cannot be read.
struct DecodedText {
  std::string utf8;
  std::optional<std::size_t> bad_line_start;  ///< offset of the first line that does not decode
  std::string reason;                         ///< why, e.g. "not valid in code page 1252"
};

/// Decodes `bytes`. On Windows a byte the ANSI code page leaves undefined
/// fails like one that cannot be decoded at all; elsewhere the bytes are
/// taken as UTF-8 unchanged (their check is the settings reader's).
DecodedText decode_system_text(std::string_view bytes);

/// Encodes UTF-8 `text` in the system's encoding. A character it cannot
/// represent is written as "\x" and two, "\u" and four, or "\U" and eight
/// lower-case hex digits of its code point (below U+0100, U+10000, above);
/// nothing is mapped to a look-alike. A byte that is no UTF-8 is written as
/// "\x" and its value. Elsewhere than on Windows the text is UTF-8 already.
std::string encode_system_text(std::string_view text);

/// How a code point is written when the encoding cannot represent it.
std::string escaped_code_point(char32_t code_point);

// How a system error reads on the upload report and in the event log.

/// "[Errno 21] Is a directory: 'uploads/sub'": the error number, the
/// system's message and the path concerned. The form is that of Python's
/// OSError text, on purpose: failure lines read as the ones people already
/// search for and compare against.
std::string describe_error(std::error_code ec, std::string_view path);

/// The system's text for error number `code` of the system's own kind (errno
/// on Linux, a Win32 or Winsock number on Windows), e.g. "Address already in
/// use". Where Windows has no text for a Winsock error (Wine has none), the
/// text says what it is and gives the error's name: "Address already in use
/// (WSAEADDRINUSE)".
std::string system_error_text(int code);

// The local calendar time of a moment, for event log timestamps.

/// `t` broken down in the local time zone, safely from any thread.
std::tm local_time(std::time_t t);

}  // namespace quillmere::platform
