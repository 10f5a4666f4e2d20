// The name under which an uploaded file is stored in the target folder.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::web {

/// The client file name's last component: the text after its last "/" or "\"
/// (both count on every platform), with a leading drive ("C:") removed. So
/// "docs/a.txt", "..\\a.txt", "C:\\Users\\x\\a.txt" and "C:a.txt" give "a.txt".
std::string stored_name(std::string_view client_name);

/// True when `name` can be stored as a file directly in the target folder:
/// not "", "." or "..", holding no NUL byte, and no name of the server's own
/// staging files.
bool is_storable_name(std::string_view name);

}  // namespace quillmere::web
