#include "platform/file.hpp"

#include <limits>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {
namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE; File holds no_file then.
File owned(HANDLE handle) {
  return File(handle == INVALID_HANDLE_VALUE ? no_file : handle);
}

// Other programs may read, replace or delete the file while it is open here,
// as they could on Linux.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code write_console_text(HANDLE console, std::string_view ansi) {
  if (ansi.empty()) return {};
  const int size = static_cast<int>(ansi.size());
  std::wstring wide(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0)),
      L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), static_cast<int>(wide.size()));
  DWORD written = 0;
  if (!::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
    return win32::error(::GetLastError());
  }
  return {};
}

}  // namespace

std::error_code last_error() {
  return win32::error(::GetLastError());
}

ErrorKind error_kind(const std::error_code& ec) {
  if (ec.category() != std::system_category()) {
    if (ec == std::errc::no_such_file_or_directory) return ErrorKind::no_such_entry;
    if (ec == std::errc::not_enough_memory || ec == std::errc::too_many_files_open)
      return ErrorKind::out_of_resources;
    return ErrorKind::other;
  }
  switch (static_cast<DWORD>(ec.value())) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
    // A folder opened as a file, and a file whose deletion is pending, answer
    // access denied; neither is a file to be had by that name.
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
      return ErrorKind::no_such_entry;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT:
      return ErrorKind::out_of_resources;
    default:
      return ErrorKind::other;
  }
}

std::error_code File::close() {
  if (fd_ == no_file) return {};
  return ::CloseHandle(std::exchange(fd_, no_file)) ? std::error_code{} : last_error();
}

void File::reset(NativeFile fd) {
  if (fd_ != no_file) ::CloseHandle(fd_);
  fd_ = fd;
}

File open_folder(const char* path, std::error_code& ec) {
  // Backup semantics is what lets CreateFileW open a folder at all.
  File folder = owned(::CreateFileW(win32::long_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ec = folder.is_open() ? std::error_code{} : last_error();
  return folder;
}

File open_for_append(const std::string& path, std::error_code& ec) {
  // Append-only access: every write lands at the end, whoever else appends.
  File file = owned(::CreateFileW(win32::long_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ec = file.is_open() ? std::error_code{} : last_error();
  return file;
}

std::error_code sync_data(NativeFile fd) {
  // A pipe or a console keeps nothing to sync; append access is enough for a flush.
  if (::GetFileType(fd) != FILE_TYPE_DISK) return {};
  return ::FlushFileBuffers(fd) ? std::error_code{} : last_error();
}

bool names_open_file(const std::string& path, NativeFile fd) {
  // Shared for deletion, the file can be renamed or deleted while open.
  File named = owned(::CreateFileW(win32::long_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!named.is_open()) {
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  if (!::GetFileInformationByHandle(named.fd(), &a) || !::GetFileInformationByHandle(fd, &b)) {
    return true;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

std::error_code write_all(NativeFile fd, std::string_view data) {
  // A console would show the bytes in its own (OEM) code page; it gets the
  // text, which is in the ANSI code page, as UTF-16 instead.
  DWORD mode = 0;
  if (::GetConsoleMode(fd, &mode)) return write_console_text(fd, data);
  while (!data.empty()) {
    const DWORD step = static_cast<DWORD>(
        std::min<std::size_t>(data.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD n = 0;
    if (!::WriteFile(fd, data.data(), step, &n, nullptr)) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(n);
  }
  return {};
}

// NTFS reserves the clusters of a write before it writes, so a record that
// does not fit fails with ERROR_DISK_FULL and leaves the file as it was; the
// append-only handle could not set the file's end back anyway.
std::error_code append_whole(NativeFile fd, std::string_view data) {
  return write_all(fd, data);
}

NativeFile standard_error() {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? no_file : handle;
}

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
