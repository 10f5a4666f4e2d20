#include "web/destination_name.hpp"

#include "text/drive.hpp"
#include "web/staging_name.hpp"

namespace quillmere::web {

std::size_t destination_start(std::string_view client_name) {
  // Both separators count everywhere: the client's platform decides which one
  // its names use, not ours.
  const std::size_t cut = client_name.find_last_of("/\\");
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  return text::starts_with_drive(client_name.substr(start)) ? start + 2 : start;
}

std::string destination_name(std::string_view client_name) {
  return std::string(client_name.substr(destination_start(client_name)));
}

bool is_valid_destination(std::string_view name) {
  // A staging name is left out of listings and swept at start-up: a file of
  // that name would be reported stored and then be lost.
  return name != "" && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
         !is_staging_name(name);
}

}  // namespace quillmere::web
