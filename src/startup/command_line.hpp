// The command line. The program takes no arguments: everything it needs is in
// config.ini. Only --help (or -h) and --version are answered; anything else
// is refused before the start, in a line that shows what was given, so that
// "-p 9000" never serves on another port than the one asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::startup {

/// Exit status for a command line the program does not take.
inline constexpr int usage_status = 2;

/// What the arguments after the program name ask for: nullopt to start the
/// server, else the exit status after the text written (help and version on
/// standard output, a refusal on standard error).
std::optional<int> answer_command_line(const std::vector<std::string_view>& args);

}  // namespace quillmere::startup
