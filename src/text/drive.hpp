// Drive designators ("C:"), which Windows paths may start with and which
// client file names from Windows carry on every platform.
#pragma once

#include <string_view>

namespace quillmere::text {

/// True when `s` starts with an ASCII letter and a colon ("C:", "c:x").
bool starts_with_drive(std::string_view s);

/// True when `s` is a drive designator and nothing else ("C:").
bool is_bare_drive(std::string_view s);

}  // namespace quillmere::text
