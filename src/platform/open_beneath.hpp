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

namespace detail {

/// What open_beneath does where the kernel lacks openat2: the same results,
/// from a walk one component at a time that never follows a link by name.
/// Exposed so that tests can run it on any kernel.
File open_beneath_by_components(const std::string& folder, const std::string& relative,
                                std::error_code& ec);

}  // namespace detail

}  // namespace quillmere::platform
