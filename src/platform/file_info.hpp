// What one look at a file tells: an entry of the target folder, for the
// inventory, and an open file, for serving it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/file.hpp"

namespace quillmere::platform {

/// One entry, links followed.
struct EntryInfo {
  bool regular_file = false;
  std::uint64_t size = 0;  ///< for a regular file
};

/// Looks at the entry `name` of `folder` ("" is the working folder) with one
/// stat, following links. A link that leads nowhere is no regular file; an
/// entry that is gone altogether sets ec.
EntryInfo entry_info(const std::string& folder, const std::string& name, std::error_code& ec);

/// What an open file is, for serving it.
struct OpenFileInfo {
  bool regular_file = false;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;  ///< modification time, nanoseconds since the epoch
};

/// Looks at an open file.
OpenFileInfo open_file_info(NativeFile fd, std::error_code& ec);

}  // namespace quillmere::platform
