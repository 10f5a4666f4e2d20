// Opening a stored file so that no path text or link can lead out of the
// target folder.
#pragma once

#include <string>

#include "platform/file.hpp"

namespace quillmere::platform {

/// Opens `relative` for reading beneath `folder`. Symbolic links are followed
/// only while they stay inside the folder; ".." and absolute paths that would
/// leave it fail (EXDEV or ENOENT).
File open_beneath(const std::string& folder, const std::string& relative, std::error_code& ec);

}  // namespace quillmere::platform
