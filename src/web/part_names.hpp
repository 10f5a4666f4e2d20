// The names one file part of an upload goes by: the staging name its content
// waits under until the whole request has arrived (staging_name.hpp), and the
// destination name it is then stored under (destination_name.hpp), with
// whether that names a file the target folder may hold. They are given
// together when the part begins, so that its upload asks for them once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::web {

/// What name_part gives a part.
struct PartNames {
  std::uint64_t staging = 0;         ///< a fresh staging number
  std::string staging_name;          ///< the staging name spelled from it
  std::uint32_t destination_at = 0;  ///< where the destination name starts in the client name
  bool may_store = false;            ///< is_valid_destination holds for the destination name
};

/// The names of a part whose client file name is `client_name`, a part
/// header's, so far shorter than 4 GiB.
PartNames name_part(std::string_view client_name);

}  // namespace quillmere::web
