// What the settings rules take as written but the writer hardly meant: a key
// no one reads, a section that is almost [settings], a value in quotes. The
// rules stay as they are; start-up only says so, one line each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.hpp"
#include "settings/settings.hpp"

namespace quillmere::settings {

/// One line each, e.g. "config.ini line 2: [settings] has no key \"prot\"...",
/// for the values `values` that `file` (named `file_name`) gave.
std::vector<std::string> settings_warnings(const IniFile& file, const Settings& values,
                                           std::string_view file_name);

}  // namespace quillmere::settings
