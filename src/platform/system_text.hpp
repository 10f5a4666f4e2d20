// The system's default text encoding, in which config.ini is read and the
// event log is written: the ANSI code page on Windows, UTF-8 elsewhere. The
// server itself works in UTF-8 throughout; these convert at the edge.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {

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

}  // namespace quillmere::platform
