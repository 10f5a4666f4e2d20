#include "platform/file_info.hpp"

#include "platform/file.hpp"
#include "platform/windows/win32.hpp"

namespace quillmere::platform {
namespace {

// FILETIME counts 100 ns steps from 1601; the Unix epoch is this many later.
constexpr std::int64_t unix_epoch_in_filetime = 116'444'736'000'000'000;

std::int64_t unix_nanoseconds(FILETIME time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - unix_epoch_in_filetime) * 100;
}

}  // namespace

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
