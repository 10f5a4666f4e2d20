/*
 * Describes an open file from one fstat of its descriptor, so a rename meanwhile cannot mix two
 * files.
 */
#include "platform/file_info.hpp"

#include <sys/stat.h>
#include <cerrno>

#include "platform/file.hpp"

namespace quillmere::platform {

OpenFileInfo open_file_info(NativeFile fd, std::error_code& ec) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
    return {};
  }
  ec.clear();
  // The time is in nanoseconds: 2 s and 5 ns give 2000000005.
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace quillmere::platform
