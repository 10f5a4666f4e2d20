// The name an uploaded file gets in the target folder: taken from the client's
// file name (destination_name), then checked (is_valid_destination). Which
// entries already there count as stored files is stored_file.hpp's rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::web {

/// The client file name's last component: the text after its last "/" or "\"
/// (both count on every platform), with a leading drive ("C:") removed. So
/// "docs/a.txt", "..\\a.txt", "C:\\Users\\x\\a.txt" and "C:a.txt" give "a.txt".
std::string destination_name(std::string_view client_name);

/// Where destination_name starts in `client_name`: it is always the rest of
/// the client's name from there.
std::size_t destination_start(std::string_view client_name);

/// True when `name` can be stored as a file directly in the target folder:
/// not "", "." or "..", holding no NUL byte, and no name of the server's own
/// staging files.
bool is_valid_destination(std::string_view name);

}  // namespace quillmere::web
