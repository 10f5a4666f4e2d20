// The few path rules that differ between operating systems, in one place.
// Code that follows them tests these constants with `if constexpr`, so both
// forms compile everywhere.
#pragma once

namespace quillmere::platform {

#ifdef _WIN32
inline constexpr bool windows_paths = true;
inline constexpr char path_separator = '\\';
#else
/// Whether paths are Windows paths: "\" separates too, "C:" names a drive,
/// ":" marks a stream.
inline constexpr bool windows_paths = false;
/// The separator put between a folder and a name.
inline constexpr char path_separator = '/';
#endif

}  // namespace quillmere::platform
