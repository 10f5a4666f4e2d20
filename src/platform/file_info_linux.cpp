#include "platform/file_info.hpp"

#include <sys/stat.h>
#include <cerrno>

#include "platform/file.hpp"

namespace quillmere::platform {

EntryInfo entry_info(const std::string& folder, const std::string& name, std::error_code& ec) {
  ec.clear();
  const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
  }
  // Only a link that leads nowhere is listed as "not a file"; anything else that cannot
  // be looked at, including an entry deleted since the listing, is an error.
  std::error_code first = last_error();
  bool unreachable = first == std::errc::no_such_file_or_directory ||
                     first == std::errc::too_many_symbolic_link_levels;
  if (unreachable && ::lstat(path.c_str(), &st) == 0) return {};
  ec = first;
  return {};
}

OpenFileInfo open_file_info(NativeFile fd, std::error_code& ec) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
    return {};
  }
  ec.clear();
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace quillmere::platform
