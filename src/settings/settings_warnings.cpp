#include "settings/settings_warnings.hpp"

#include <array>
#include <set>

#include "text/ascii.hpp"
#include "text/escape.hpp"

namespace quillmere::settings {
namespace {

constexpr std::string_view settings_section = "settings";
constexpr std::string_view default_section = "DEFAULT";
constexpr std::array<std::string_view, 3> known_keys = {"target_dir", "port", "log_file"};

std::string at_line(std::string_view file_name, int line) {
  return std::string(file_name) + " line " + std::to_string(line) + ": ";
}

// The names that "%(name)s" references in `section` point to: keys kept only
// to be referred to are meant.
void add_references(const IniSection* section, std::set<std::string>& names) {
  if (section == nullptr) return;
  for (const auto& [key, value] : section->entries) {
    for (std::size_t at = value.find("%("); at != std::string::npos; at = value.find("%(", at)) {
      const std::size_t close = value.find(")s", at + 2);
      if (close == std::string::npos) break;
      names.insert(text::to_lower(std::string_view(value).substr(at + 2, close - at - 2)));
      at = close;
    }
  }
}

void warn_unknown_keys(const IniFile& file, const IniSection& section, std::string_view file_name,
                       std::vector<std::string>& out) {
  std::set<std::string> referenced;
  add_references(&section, referenced);
  add_references(find_section(file, default_section), referenced);
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    const std::string& key = section.entries[i].first;
    bool known = referenced.contains(key);
    for (std::string_view k : known_keys) known = known || key == k;
    if (known) continue;
    out.push_back(at_line(file_name, section.entry_lines[i]) + "[settings] has no key \"" +
                  text::on_one_line(key) +
                  "\"; it is ignored (the keys are target_dir, port and log_file)");
  }
}

// "Settings", "SETTINGS", "setting", "settingsx": one slip away from the name.
bool almost_settings(std::string_view name) {
  const std::string lower = text::to_lower(name);
  if (lower == settings_section || lower == settings_section.substr(0, 7)) return true;
  return lower.size() == 9 && lower.starts_with(settings_section) && text::is_letter(lower.back());
}

void warn_near_misses(const IniFile& file, std::string_view file_name,
                      std::vector<std::string>& out) {
  for (const IniSection& section : file.sections) {
    if (!almost_settings(section.name)) continue;
    out.push_back(at_line(file_name, section.line) + "section [" + text::on_one_line(section.name) +
                  "] is not [settings] (section names are case-sensitive), so its keys are "
                  "ignored and the defaults apply");
  }
}

bool quoted(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

void warn_quoted(const IniFile& file, const IniSection& section, std::string_view key,
                 std::string_view value, std::string_view file_name,
                 std::vector<std::string>& out) {
  if (!quoted(value)) return;
  out.push_back(at_line(file_name, key_line(file, section, key)) + std::string(key) + " is " +
                text::on_one_line(value) +
                " with its quotes, which become part of the path (write it without quotes)");
}

}  // namespace

std::vector<std::string> settings_warnings(const IniFile& file, const Settings& values,
                                           std::string_view file_name) {
  std::vector<std::string> out;
  const IniSection* section = find_section(file, settings_section);
  if (section == nullptr) {
    warn_near_misses(file, file_name, out);
    return out;
  }
  warn_unknown_keys(file, *section, file_name, out);
  // A port in quotes is no integer and stops the start anyway.
  warn_quoted(file, *section, "target_dir", values.target_dir, file_name, out);
  warn_quoted(file, *section, "log_file", values.log_file, file_name, out);
  return out;
}

}  // namespace quillmere::settings
