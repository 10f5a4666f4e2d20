// UTF-8 as the settings file, the multipart parser and the inventory page
// need it: strict well-formedness (no overlong forms, no surrogates, nothing
// past U+10FFFF) and two ways of turning other bytes into UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::text {

/// Length of the well-formed UTF-8 sequence that non-empty `s` starts with;
/// 0 when it starts with none (also when the sequence is cut short).
std::size_t utf8_sequence_length(std::string_view s);

/// One character of UTF-8 text.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  ///< bytes it takes; 0 when the text starts with no character
};

/// The character non-empty `s` starts with; length 0 when it starts with no
/// well-formed sequence.
CodePoint decode_code_point(std::string_view s);

/// True when all of `s` is well-formed UTF-8.
bool is_utf8(std::string_view s);

/// `bytes` with each byte that starts no well-formed sequence shown as U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

/// Appends `bytes` to `out` as replace_invalid_utf8 gives them.
void append_valid_utf8(std::string& out, std::string_view bytes);

/// Every byte read as one Latin-1 character, encoded as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace quillmere::text
