/*
 * Pairs a freshly drawn staging name with the offset of the destination name, so the client name
 * itself must be kept to read the destination later.
 */
#include "web/part_names.hpp"

#include "web/destination_name.hpp"
#include "web/staging_name.hpp"

namespace quillmere::web {

PartNames name_part(std::string_view client_name) {
  PartNames names;
  names.staging = new_staging_number();
  names.staging_name = staging_name(names.staging);
  const std::size_t start = destination_start(client_name);
  names.destination_at = static_cast<std::uint32_t>(start);
  names.may_store = is_valid_destination(client_name.substr(start));
  return names;
}

}  // namespace quillmere::web
