#include "web/destination_name.hpp"

#include "text/drive.hpp"
#include "web/staging_name.hpp"

namespace quillmere::web {

std::string destination_name(std::string_view client_name) {
  // Both separators count everywhere: the client's platform decides which one
  // its names use, not ours.
  const std::size_t cut = client_name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? client_name : client_name.substr(cut + 1);
  if (text::starts_with_drive(last)) last.remove_prefix(2);
  return std::string(last);
}

bool is_valid_destination(std::string_view name) {
  // A staging name is left out of listings and swept at start-up: a file of
  // that name would be reported stored and then be lost.
  return name != "" && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
         !is_staging_name(name);
}

}  // namespace quillmere::web
