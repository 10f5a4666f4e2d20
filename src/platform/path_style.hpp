// The few path and text-file rules that differ between operating systems, in
// one place. Code that follows them tests these constants with `if constexpr`,
// so both forms compile everywhere. (The system's text encoding, the other
// such rule, is platform/system_text.hpp.)
#pragma once

#include <string_view>

namespace quillmere::platform {

#ifdef _WIN32
inline constexpr bool windows_paths = true;
inline constexpr char path_separator = '\\';
inline constexpr std::string_view text_line_end = "\r\n";
#else
/// Whether paths are Windows paths: "\" separates too, "C:" names a drive,
/// ":" marks a stream.
inline constexpr bool windows_paths = false;
/// The separator put between a folder and a name.
inline constexpr char path_separator = '/';
/// How a line of a text file such as the event log ends.
inline constexpr std::string_view text_line_end = "\n";
#endif

}  // namespace quillmere::platform
