// What one look at an open file tells, for serving it. Entries of a folder
// are looked at as it is listed (platform/folder.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/file.hpp"

namespace quillmere::platform {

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
