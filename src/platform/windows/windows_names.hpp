// The file names Windows refuses or reads as something else. The rule is
// plain text work, so it is compiled and tested everywhere; only Windows
// applies it (file_name_error).
#pragma once

#include <string_view>
#include <system_error>

namespace quillmere::platform {

/// True when Windows cannot hold `name` (UTF-8, one path component) as the
/// name of a file: it holds a character of `<>:"/\|?*` or a control
/// character, ends in a dot or a space (which Windows would silently drop),
/// or names a device: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with
/// superscript digits), CONIN$ or CONOUT$, in any case, with or without an
/// extension ("NUL.txt", "con .log").
bool is_refused_by_windows(std::string_view name);

/// On Windows, ERROR_INVALID_NAME for a name is_refused_by_windows; elsewhere,
/// and for every other name, no error.
std::error_code file_name_error(std::string_view name);

}  // namespace quillmere::platform
