#include "settings/settings.hpp"

#include <fstream>
#include <limits>

#include "platform/file.hpp"
#include "platform/system_text.hpp"
#include "settings/ini_file.hpp"
#include "settings/settings_warnings.hpp"
#include "text/ascii.hpp"
#include "text/escape.hpp"
#include "text/lines.hpp"

namespace quillmere::settings {
namespace {

// The only section the values are taken from.
constexpr std::string_view settings_section = "settings";
// Bytes taken from the settings file per read; the file is small.
constexpr std::size_t read_chunk = 4096;

// nullopt when the file is missing or cannot be read: both mean "use defaults".
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[read_chunk];
  // A short last block makes read() fail although it delivered bytes, so gcount() decides whether
  // there is still something to append.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets only eofbit and failbit; badbit means a read error, and the bytes read
  // so far are then dropped.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A path is handed to the system as text that ends at its first NUL, so
// such a value would name one folder or file and be shown as another.
void refuse_nul_byte(const IniFile& file, const IniSection& section, std::string_view key,
                     std::string_view value, std::string_view file_name) {
  if (value.find('\0') == std::string_view::npos) return;
  throw SettingsError(std::string(file_name) + " line " +
                      std::to_string(key_line(file, section, key)) + ": " + std::string(key) +
                      " \"" + text::on_one_line(value) +
                      "\" holds a NUL byte (\\x00), which no path can hold; remove it");
}

Settings settings_from_file(const IniFile& file, std::string_view file_name) {
  Settings result;
  const IniSection* section = find_section(file, settings_section);
  if (section == nullptr) return result;
  if (auto value = lookup(file, *section, "target_dir", file_name)) {
    refuse_nul_byte(file, *section, "target_dir", *value, file_name);
    result.target_dir = std::move(*value);
  }
  if (auto value = lookup(file, *section, "port", file_name)) {
    std::optional<std::string> canonical = parse_port(*value);
    if (!canonical) {
      throw SettingsError(std::string(file_name) + " line " +
                          std::to_string(key_line(file, *section, "port")) + ": port " + "\"" +
                          text::on_one_line(*value) + "\"" +
                          " is not an integer (write digits only, as in port = 8000)");
    }
    result.port = std::move(*canonical);
  }
  if (auto value = lookup(file, *section, "log_file", file_name)) {
    refuse_nul_byte(file, *section, "log_file", *value, file_name);
    result.log_file = std::move(*value);
  }
  return result;
}

}  // namespace

Settings settings_from_text(std::string_view text, std::string_view file_name) {
  return settings_from_file(parse_ini(text, file_name), file_name);
}

SettingsRead read_settings_text(std::string_view text, std::string_view file_name) {
  const IniFile file = parse_ini(text, file_name);
  SettingsRead read;
  read.values = settings_from_file(file, file_name);
  read.file_read = true;
  read.warnings = settings_warnings(file, read.values, file_name);
  return read;
}

Settings read_settings(const std::filesystem::path& path) {
  return read_settings_file(path).values;
}

SettingsRead read_settings_file(const std::filesystem::path& path) {
  std::optional<std::string> bytes = read_bytes(path);
  if (!bytes) return SettingsRead{};
  platform::DecodedText text = platform::decode_system_text(*bytes);
  if (text.bad_line_start) {
    throw SettingsError(platform::utf8_text(path) + " line " +
                        std::to_string(text::line_number_at(*bytes, *text.bad_line_start)) + ": " +
                        text.reason);
  }
  return read_settings_text(text.utf8, platform::utf8_text(path));
}

std::optional<std::string> parse_port(std::string_view value) {
  std::string_view number = text::trim(value, text::ascii_whitespace);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  std::string digits;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (text::is_digit(number[i])) {
      digits += number[i];
      continue;
    }
    // An underscore needs a digit on both sides: "8_080" passes, while "_80", "80_" and "8__0" do
    // not.
    const bool between_digits = number[i] == '_' && i > 0 && text::is_digit(number[i - 1]) &&
                                i + 1 < number.size() && text::is_digit(number[i + 1]);
    if (!between_digits) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  const std::size_t first = digits.find_first_not_of('0');
  // Nothing but zeros gives "0" without a sign, so "-00" and "0" come out alike.
  if (first == std::string::npos) return "0";
  std::string canonical = negative ? "-" : "";
  canonical.append(digits, first);
  return canonical;
}

std::optional<std::uint16_t> tcp_port(std::string_view canonical) {
  if (canonical.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : canonical) {
    if (!text::is_digit(c)) return std::nullopt;  // a sign means a negative number
    // `value` is at most 65535 before this step, so the result is at most 655359 and fits. "65536"
    // goes from 6553 to 65536 and is refused.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Stopping here keeps `value` from wrapping on long digit strings.
    if (value > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace quillmere::settings
