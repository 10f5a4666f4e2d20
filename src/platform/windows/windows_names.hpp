// The file names Windows refuses or reads as something else. The rule is
// plain text work, so it is compiled and tested everywhere; only Windows
// applies it (file_name_error).
#pragma once

#include <optional>
#include <string_view>
#include <system_error>

#include "platform/path_style.hpp"

namespace quillmere::platform {

/// True when Windows cannot hold `name` (UTF-8, one path component) as the
/// name of a file: it holds a character of `<>:"/\|?*` or a control
/// character, ends in a dot or a space (which Windows would silently drop),
/// or names a device: CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with
/// superscript digits), CONIN$ or CONOUT$, in any case, with or without an
/// extension ("NUL.txt", "con .log").
bool is_refused_by_windows(std::string_view name);

/// Why Windows cannot hold `name` as above ("names a device on Windows"),
/// empty when it can.
std::string_view windows_refusal(std::string_view name);

/// The first component of `path` (a folder or file path in Windows' forms,
/// "\\" or "/" between components) that is_refused_by_windows, and why. The
/// parts that name no entry of their own are passed over: a drive ("C:"), the
/// "\\?\" and "\\.\" prefixes, a server and its share, "." and "..".
std::optional<RefusedComponent> first_refused_component(std::string_view path);

/// On Windows, ERROR_INVALID_NAME for a name is_refused_by_windows; elsewhere,
/// and for every other name, no error.
std::error_code file_name_error(std::string_view name);

}  // namespace quillmere::platform
