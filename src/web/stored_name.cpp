#include "web/stored_name.hpp"

#include "text/drive.hpp"

namespace quillmere::web {

std::string stored_name(std::string_view client_name) {
  // Both separators count everywhere: the client's platform decides which one
  // its names use, not ours.
  const std::size_t cut = client_name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? client_name : client_name.substr(cut + 1);
  if (text::starts_with_drive(last)) last.remove_prefix(2);
  return std::string(last);
}

bool is_storable_name(std::string_view name) {
  return name != "" && name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

}  // namespace quillmere::web
