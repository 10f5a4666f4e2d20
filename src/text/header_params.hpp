// The parameter list that follows a header's main value, "; name=value" or
// "; name="quoted value"", as both Content-Type and a form part's
// Content-Disposition carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::text {

/// One parameter: its name as sent (compare it without regard to case) and
/// its value, quotes taken off.
struct HeaderParam {
  std::string_view name;
  std::string value;
};

/// A character of an HTTP token (RFC 9110 tchar).
bool is_token_char(char c);

/// The parameters of `s`, the text after a header's main value; nullopt when
/// it is no parameter list. With `quoted_pairs` a backslash in a quoted value
/// escapes the next character, as in Content-Type; form-data file names keep
/// backslashes literal because browsers send Windows paths unescaped.
std::optional<std::vector<HeaderParam>> parse_header_params(std::string_view s, bool quoted_pairs);

}  // namespace quillmere::text
