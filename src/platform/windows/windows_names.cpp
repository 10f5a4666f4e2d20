#include "platform/windows/windows_names.hpp"

#include <array>

#include "platform/path_style.hpp"

namespace quillmere::platform {
namespace {

// The Win32 error number for "The filename, directory name, or volume label
// syntax is incorrect" (ERROR_INVALID_NAME), kept here so the rule needs no
// Windows header.
constexpr int invalid_name_error = 123;

constexpr std::string_view refused_characters = "<>:\"/\\|?*";

// Device names that every folder holds on Windows, whatever extension follows.
constexpr std::array<std::string_view, 5> plain_devices = {"CON", "PRN", "AUX", "NUL", "CONIN$"};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// COM and LPT take a digit, or one of the superscripts ¹ ² ³ (UTF-8 C2 B9,
// C2 B2, C2 B3).
bool is_numbered_device(std::string_view stem) {
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!same_ignoring_case(head, "COM") && !same_ignoring_case(head, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool is_device(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (same_ignoring_case(stem, "CONOUT$")) return true;
  for (std::string_view device : plain_devices) {
    if (same_ignoring_case(stem, device)) return true;
  }
  return is_numbered_device(stem);
}

}  // namespace

std::string_view windows_refusal(std::string_view name) {
  if (name.empty()) return "is empty";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "holds a control character";
  }
  for (char c : name) {
    if (refused_characters.find(c) != std::string_view::npos) {
      return "holds a character Windows refuses in names (<>:\"/\\|?*)";
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "ends in a dot or a space (Windows drops them)";
  }
  if (is_device(name)) return "names a device on Windows";
  return {};
}

bool is_refused_by_windows(std::string_view name) {
  return !windows_refusal(name).empty();
}

std::optional<RefusedComponent> first_refused_component(std::string_view path) {
  // What names no folder or file of its own: "\\?\" or "\\.\", then a
  // drive ("C:") or "UNC\server\share"; or a server and share ("\\server\share").
  const auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  const auto skip_component = [&](std::string_view rest) {
    while (!rest.empty() && !is_separator(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    return rest;
  };
  std::string_view rest = path;
  if (rest.size() >= 4 && is_separator(rest[0]) && is_separator(rest[1]) &&
      (rest[2] == '?' || rest[2] == '.') && is_separator(rest[3])) {
    rest.remove_prefix(4);
    if (rest.size() >= 4 && same_ignoring_case(rest.substr(0, 3), "UNC") && is_separator(rest[3]))
      rest = skip_component(skip_component(skip_component(rest)));
  } else if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest = skip_component(skip_component(rest.substr(2)));
  }
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty()) {
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end);
    if (name.empty() || name == "." || name == "..") continue;
    if (std::string_view why = windows_refusal(name); !why.empty()) {
      return RefusedComponent{std::string(name), why};
    }
  }
  return std::nullopt;
}

std::optional<RefusedComponent> refused_component(std::string_view path) {
  if constexpr (windows_paths) return first_refused_component(path);
  return std::nullopt;
}

std::error_code file_name_error(std::string_view name) {
  if (windows_paths && is_refused_by_windows(name)) {
    return {invalid_name_error, std::system_category()};
  }
  return {};
}

}  // namespace quillmere::platform
