// The three settings values, read once from config.ini at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::settings {

/// The values the server runs with; fixed for the life of the process.
struct Settings {
  std::string target_dir = "C:\\Temp\\default_uploads";  ///< folder that receives uploads
  std::string port = "8000";  ///< canonical decimal; may be any length, so kept as text
  std::string log_file = "upload_server.log";  ///< event log path; empty means stderr
};

/// What start-up takes from reading config.ini.
struct SettingsRead {
  Settings values;
  bool file_read = false;  ///< false: no file there (or none readable), the defaults apply
  /// What the rules take as written but the writer hardly meant, one line
  /// each, e.g. "config.ini line 2: [settings] has no key \"prot\"; ...".
  std::vector<std::string> warnings;
};

/// The settings a config.ini holding `text` gives. Throws SettingsError.
Settings settings_from_text(std::string_view text, std::string_view file_name = "config.ini");

/// The settings, and the warnings, that a config.ini holding `text` gives.
/// Throws SettingsError.
SettingsRead read_settings_text(std::string_view text, std::string_view file_name = "config.ini");

/// Reads the settings file at `path`; a missing or unreadable file gives the
/// defaults. Throws SettingsError for a file that is there but wrong, including
/// text that the system's encoding cannot decode (not valid UTF-8, or on
/// Windows not valid in the ANSI code page).
Settings read_settings(const std::filesystem::path& path);

/// As read_settings, with whether a file was read and the warnings.
SettingsRead read_settings_file(const std::filesystem::path& path);

/// Canonical decimal of a port value: optional sign, digits with single
/// underscores between digits, surrounding whitespace allowed ("+0080" -> "80",
/// "8_080" -> "8080", "-0" -> "0", "-12" -> "-12"). nullopt for any other form.
/// These are the decimal forms Python's int() accepts, on purpose: a port is
/// an integer exactly when a configparser-based reader of the file says so.
std::optional<std::string> parse_port(std::string_view value);

/// The TCP port that canonical decimal text names, or nullopt when it is no
/// port a listener can bind (negative, above 65535).
std::optional<std::uint16_t> tcp_port(std::string_view canonical);

}  // namespace quillmere::settings
