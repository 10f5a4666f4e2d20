#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere::platform {

std::error_code last_error() {
  return {errno, std::system_category()};
}

ErrorKind error_kind(const std::error_code& ec) {
  using std::errc;
  // Leading out of the folder (EXDEV, ELOOP from openat2's RESOLVE_BENEATH)
  // reaches no entry of it either.
  for (errc missing :
       {errc::no_such_file_or_directory, errc::not_a_directory, errc::cross_device_link,
        errc::too_many_symbolic_link_levels, errc::filename_too_long}) {
    if (ec == missing) return ErrorKind::no_such_entry;
  }
  for (errc spent :
       {errc::too_many_files_open, errc::too_many_files_open_in_system, errc::not_enough_memory,
        errc::no_buffer_space, errc::resource_unavailable_try_again}) {
    if (ec == spent) return ErrorKind::out_of_resources;
  }
  return ErrorKind::other;
}

std::error_code File::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close fails, so never retry.
  int rc = ::close(std::exchange(fd_, no_file));
  return rc == 0 ? std::error_code{} : last_error();
}

void File::reset(NativeFile fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

File open_folder(const char* path, std::error_code& ec) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(fd);
}

File open_for_append(const std::string& path, std::error_code& ec) {
  File file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!file.is_open()) {
    ec = last_error();
    return file;
  }
  // Its name is durable only once its folder is synced, whether this start
  // made it or an earlier one that failed before the sync. A folder this
  // process may not open (no read permission) it cannot sync.
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open() && (errno == EACCES || errno == EPERM)) {
    ec.clear();
    return file;
  }
  ec = !dir.is_open() || ::fsync(dir.fd()) != 0 ? last_error() : std::error_code{};
  if (ec) return {};
  return file;
}

std::error_code sync_data(NativeFile fd) {
  if (::fdatasync(fd) == 0) return {};
  // A pipe, a terminal or another special file keeps nothing to sync.
  if (errno == EINVAL || errno == EROFS) return {};
  return last_error();
}

bool names_open_file(const std::string& path, NativeFile fd) {
  struct stat named {};
  struct stat open {};
  if (::stat(path.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
  if (::fstat(fd, &open) != 0) return true;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

std::error_code write_all(NativeFile fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code append_whole(NativeFile fd, std::string_view data) {
  std::size_t written = 0;
  std::error_code ec;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ec = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (ec && written > 0) {
    // Appending leaves the offset at the end of what was written. Should the
    // cut fail as well, the partial record stays, and the write's error is
    // still the one returned.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && ::ftruncate(fd, end - static_cast<off_t>(written)) != 0) return ec;
  }
  return ec;
}

NativeFile standard_error() {
  return STDERR_FILENO;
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
