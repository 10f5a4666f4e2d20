// Media types for stored files, chosen by file name extension.
#pragma once

#include <string_view>

namespace quillmere::http {

/// The media type for a file name, by its extension (case-insensitive);
/// "application/octet-stream" when unknown. Text types carry "; charset=utf-8".
std::string_view mime_type(std::string_view file_name);

}  // namespace quillmere::http
