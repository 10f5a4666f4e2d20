// Opening a stored file so that no path text or link can lead out of the
// target folder.
#pragma once

#include <string>

#include "platform/file.hpp"
#include "platform/name_rule.hpp"

namespace quillmere::platform {

/// Opens `relative` for reading beneath `folder`. Symbolic links are followed
/// only while they stay inside the folder; ".." and absolute paths that would
/// leave it fail (EXDEV or ENOENT). On Windows, where a name also reaches a
/// file by its short name or in another letter case, a file whose own name
/// `is_hidden` picks out is not found either (the caller refuses those names
/// as asked for; Linux reaches a file by no other name).
File open_beneath(const std::string& folder, const std::string& relative, NameRule is_hidden,
                  std::error_code& ec);

namespace detail {

/// What open_beneath does where the kernel lacks openat2: the same results,
/// from a walk one component at a time that never follows a link by name.
/// Exposed so that tests can run it on any kernel.
File open_beneath_by_components(const std::string& folder, const std::string& relative,
                                std::error_code& ec);

}  // namespace detail

}  // namespace quillmere::platform
