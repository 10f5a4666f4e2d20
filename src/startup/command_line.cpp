#include "startup/command_line.hpp"

#include <filesystem>
#include <system_error>

#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/path_style.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "text/escape.hpp"

namespace quillmere::startup {
namespace {

constexpr std::string_view program = "quillmere";
constexpr std::string_view version = QUILLMERE_VERSION;
// Where the README lies relative to the executable: installed under a prefix
// (bin/ beside share/doc/quillmere/), unpacked from the Windows ZIP, or built
// by a preset into build/<preset>/ of the sources, which hold
// CMakePresets.json beside their README.
constexpr std::string_view readme_beside_prefix = "../share/doc/quillmere/README.md";
// The ZIP's README is a text of its own for Windows users.
constexpr std::string_view readme_beside_program =
    platform::windows_paths ? "README.txt" : "README.md";
constexpr std::string_view readme_of_sources = "../../README.md";
constexpr std::string_view presets_of_sources = "../../CMakePresets.json";
// Where the Debian package puts it, named on Linux when neither is found.
constexpr std::string_view packaged_readme = "/usr/share/doc/quillmere/README.md";

// config.ini in the working directory, as an absolute path when it can be told.
std::string settings_path() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string("config.ini in the working directory")
            : platform::utf8_text(here / "config.ini");
}

std::string readme_path() {
  const std::filesystem::path program_path = platform::executable_path();
  if (!program_path.empty()) {
    const auto beside = [&](std::string_view relative) {
      return (program_path.parent_path() / platform::fs_path(relative)).lexically_normal();
    };
    const auto is_file = [](const std::filesystem::path& path) {
      std::error_code ec;
      return std::filesystem::is_regular_file(path, ec);
    };
    for (std::string_view relative : {readme_beside_prefix, readme_beside_program}) {
      if (is_file(beside(relative))) return platform::utf8_text(beside(relative));
    }
    if (is_file(beside(presets_of_sources)) && is_file(beside(readme_of_sources))) {
      return platform::utf8_text(beside(readme_of_sources));
    }
  }
  if constexpr (platform::windows_paths) return "README.txt, beside quillmere.exe";
  return std::string(packaged_readme);
}

std::string help_text() {
  const settings::Settings defaults;
  std::string text = std::string(program) + " " + std::string(version) +
                     ": drop files into one folder from a browser on this computer.\n"
                     "\n"
                     "A small web server on 127.0.0.1 only. Open the address it prints, choose\n"
                     "files and press Upload: they are stored in the target folder. It takes no\n"
                     "arguments; Ctrl+C stops it.\n"
                     "\n"
                     "Settings are read once at start from config.ini in the working directory,\n"
                     "if there is one; here that is\n  " +
                     settings_path() +
                     "\nIts [settings] section may hold these keys, shown with their defaults:\n"
                     "\n"
                     "  target_dir = " +
                     defaults.target_dir +
                     "\n      the folder that receives uploads, created with its parents\n";
  if constexpr (!platform::windows_paths) {
    text += "      (the default is a folder of that very name, backslashes and all)\n";
  }
  text += "  port = " + defaults.port +
          "\n      the TCP port on 127.0.0.1; 0 lets the system choose\n"
          "  log_file = " +
          defaults.log_file +
          "\n      the event log, appended to; empty means standard error\n"
          "\n"
          "Relative paths are taken from the working directory.\n"
          "\n"
          "More in the README: " +
          readme_path() + "\n";
  if constexpr (!platform::windows_paths) text += "and in the manual page: man quillmere\n";
  return text;
}

}  // namespace

std::optional<int> answer_command_line(const std::vector<std::string_view>& args) {
  if (args.empty()) return std::nullopt;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    platform::write_console(platform::ConsoleStream::out, help_text());
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    platform::write_console(platform::ConsoleStream::out,
                            std::string(program) + " " + std::string(version) + "\n");
    return 0;
  }
  std::string given;
  for (std::string_view arg : args) {
    given += (given.empty() ? "\"" : " \"") + text::on_one_line(arg) + "\"";
  }
  platform::write_console(platform::ConsoleStream::err,
                          "quillmere: takes no arguments (given: " + given +
                              "); its settings go in config.ini in the working directory "
                              "(see quillmere --help)\n");
  return usage_status;
}

}  // namespace quillmere::startup
