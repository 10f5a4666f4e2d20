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
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? std::error_code{} : last_error();
}

void File::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

File open_folder(const char* path, std::error_code& ec) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(fd);
}

}  // namespace quillmere::platform
