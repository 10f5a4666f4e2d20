// Reader for the settings-file dialect: sections, keys lower-cased, values
// continued on deeper-indented lines, a DEFAULT section that fills in keys for
// the other sections, and "%(name)s" references expanded when a value is
// looked up. The dialect is that of Python's configparser with its default
// (basic) interpolation, on purpose: duplicate sections and keys are errors,
// comments take whole lines only, and references nest at most 10 deep, as
// configparser's interpolation depth allows. Differences from other INI readers
// are meant, not slips. Hand-written because no packaged INI reader speaks it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::settings {

/// A settings-file error; what() is one line such as
/// "config.ini line 3: key line without '=' or ':'".
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One "[name]" section with its keys in file order.
struct IniSection {
  std::string name;
  int line = 0;  ///< line of the section header, for messages
  std::vector<std::pair<std::string, std::string>> entries;  ///< key (lower case), raw value
  std::vector<int> entry_lines;  ///< line of each entry's key, in the order of `entries`
};

/// A whole parsed settings file.
struct IniFile {
  std::vector<IniSection> sections;
};

/// Parses the whole text of a settings file named `file_name` (used in
/// messages). Throws SettingsError on any dialect error.
IniFile parse_ini(std::string_view text, std::string_view file_name = "config.ini");

/// The section with exactly this name, or nullptr.
const IniSection* find_section(const IniFile& file, std::string_view name);

/// The line where `key` is given, in `section` or else in "DEFAULT"; 0 when
/// neither holds it.
int key_line(const IniFile& file, const IniSection& section, std::string_view key);

/// Looks `key` up in `section`, then in "DEFAULT", and expands the value.
/// nullopt when the section holds no such key and DEFAULT neither. Throws
/// SettingsError when expansion fails.
std::optional<std::string> lookup(const IniFile& file, const IniSection& section,
                                  std::string_view key, std::string_view file_name = "config.ini");

}  // namespace quillmere::settings
