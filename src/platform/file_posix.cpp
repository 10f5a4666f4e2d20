/*
 * Implements File and its helpers on POSIX descriptors, with errno turned into error codes. A
 * failed open gives -1, which is no_file, so the File returned is empty and ec holds the reason.
 * last_error has to run before another call can change errno.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace quillmere::platform {

std::error_code last_error() {
  return {errno, std::system_category()};
}

std::error_code File::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close fails, so never retry.
  int rc = ::close(std::exchange(fd_, no_file));
  return rc == 0 ? std::error_code{} : last_error();
}

// The close error is dropped here, so whoever needs it calls close() first; the destructor then
// finds no_file and does nothing.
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
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(fd);
}

// A short write goes on where it stopped: if 4 of 10 bytes are taken, the next round offers 6.
// After an error, part of the data may already be written.
std::error_code write_all(NativeFile fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

NativeFile standard_error() {
  return STDERR_FILENO;
}

}  // namespace quillmere::platform
