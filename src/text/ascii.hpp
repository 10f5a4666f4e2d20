// ASCII text rules shared by the settings reader, the HTTP layer and the
// pages: case folding, digits and trimming. Only ASCII letters fold, whatever
// the locale, because every text compared this way is protocol or file-format
// text whose case rules are ASCII's.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::text {

/// HTTP's optional whitespace (RFC 9110 OWS): space and horizontal tab.
inline constexpr std::string_view http_whitespace = " \t";
/// Whitespace within one settings-file line: the line breaks have already
/// split the text, so only space, tab, vertical tab and form feed remain.
inline constexpr std::string_view line_whitespace = " \t\v\f";
/// Every ASCII whitespace character, line breaks included.
inline constexpr std::string_view ascii_whitespace = " \t\n\v\f\r";

/// True for '0' to '9'.
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// True for 'A' to 'Z' and 'a' to 'z'.
constexpr bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// `c` with 'A' to 'Z' lowered; every other byte unchanged.
constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `s` with 'A' to 'Z' lowered.
std::string to_lower(std::string_view s);

/// True when `a` and `b` are equal once ASCII letters are folded.
bool iequals(std::string_view a, std::string_view b);

/// `s` without the characters of `whitespace` at its start.
std::string_view trim_left(std::string_view s, std::string_view whitespace);

/// `s` without the characters of `whitespace` at either end.
std::string_view trim(std::string_view s, std::string_view whitespace);

}  // namespace quillmere::text
