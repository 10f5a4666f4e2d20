// The boundary an upload form's Content-Type names for its parts, read
// before anything of the body is, so that a post that is no form is refused
// before the client is told to send it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::http {

/// The boundary of a "multipart/form-data; boundary=..." Content-Type value,
/// or nullopt when the media type differs or the boundary is missing or invalid.
std::optional<std::string> form_boundary(std::string_view content_type);

}  // namespace quillmere::http
