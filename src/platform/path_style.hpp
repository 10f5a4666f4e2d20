// The few path and text-file rules that differ between operating systems, in
// one place. Code that follows them tests these constants with `if constexpr`,
// so both forms compile everywhere; the names Windows refuses in a configured
// path are the one rule that is a function. (The system's text encoding, the other
// such rule, is platform/system_text.hpp.)
#pragma once

#include <optional>
#include <string>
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

/// A component of a configured path that the system would not hold as a
/// name of its own.
struct RefusedComponent {
  std::string name;      ///< the component as written
  std::string_view why;  ///< e.g. "names a device on Windows"
};

/// On Windows, the first component of `path` (target_dir, log_file) that the
/// rule for stored names refuses, "C:", "\\?\", a server and its share
/// aside: "up\CON\x", "nul.log", "up\sp \x" would make folders and files
/// that other programs cannot reach by their plain path, or reach a device.
/// Elsewhere nullopt.
std::optional<RefusedComponent> refused_component(std::string_view path);

}  // namespace quillmere::platform
