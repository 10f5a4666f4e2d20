// Any bytes as config.ini: the reader either yields settings or reports one
// SettingsError whose message is a single line naming the file; nothing else
// may escape, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/ini_file.hpp"
#include "settings/settings.hpp"

namespace {

using namespace quillmere::settings;

constexpr std::string_view file_name = "config.ini";

void check_message(const SettingsError& error) {
  const std::string_view what = error.what();
  if (!what.starts_with(file_name)) std::abort();
  if (what.find_first_of("\r\n") != std::string_view::npos) std::abort();
}

// Every key of every section is looked up too, not only the three settings,
// so expansion runs over whatever the fuzzer wrote.
void look_up_everything(std::string_view text) {
  const IniFile file = parse_ini(text, file_name);
  for (const IniSection& section : file.sections) {
    for (const auto& [key, value] : section.entries) {
      try {
        (void)lookup(file, section, key, file_name);
      } catch (const SettingsError& error) {
        check_message(error);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Settings settings = settings_from_text(text, file_name);
    // The port is kept in canonical form, which reads back as itself.
    if (parse_port(settings.port) != settings.port) std::abort();
    (void)tcp_port(settings.port);
  } catch (const SettingsError& error) {
    check_message(error);
  }
  try {
    look_up_everything(text);
  } catch (const SettingsError& error) {
    check_message(error);
  }
  return 0;
}
