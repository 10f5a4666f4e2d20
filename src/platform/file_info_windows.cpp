#include "platform/file_info.hpp"

#include "platform/file.hpp"
#include "platform/win32.hpp"

namespace quillmere::platform {
namespace {

// FILETIME counts 100 ns steps from 1601; the Unix epoch is this many later.
constexpr std::int64_t unix_epoch_in_filetime = 116'444'736'000'000'000;

std::int64_t unix_nanoseconds(FILETIME time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - unix_epoch_in_filetime) * 100;
}

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_CANT_RESOLVE_FILENAME || code == ERROR_CANT_ACCESS_FILE;
}

}  // namespace

EntryInfo entry_info(const std::string& folder, const std::string& name, std::error_code& ec) {
  ec.clear();
  const std::wstring wide = win32::long_path(folder, name);
  // Opening follows links and junctions to what they lead to, like stat.
  HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD first = ::GetLastError();
    // Only a link that leads nowhere is listed as "not a file"; anything else,
    // including an entry deleted since the listing, is an error.
    if (is_missing(first) && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {};
    }
    ec = win32::error(first);
    return {};
  }
  File file(handle);
  OpenFileInfo info = open_file_info(file.fd(), ec);
  return {info.regular_file, info.size};
}

OpenFileInfo open_file_info(NativeFile fd, std::error_code& ec) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!::GetFileInformationByHandle(fd, &data)) {
    ec = last_error();
    return {};
  }
  ec.clear();
  // A regular file is a disk file that is no folder (devices and pipes are not).
  const bool regular = ::GetFileType(fd) == FILE_TYPE_DISK &&
                       (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return {regular, (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
          (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow,
          unix_nanoseconds(data.ftLastWriteTime)};
}

}  // namespace quillmere::platform
