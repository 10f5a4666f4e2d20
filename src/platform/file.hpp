// An owned file descriptor. The platform folder holds everything that differs
// between operating systems: this file and its neighbours are the only places
// that speak POSIX.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmere::platform {

/// Owns one open file descriptor and closes it on every path out.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { reset(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  /// Closes the descriptor now; the close error, if any, is returned.
  std::error_code close();

 private:
  void reset(int fd = -1);
  int fd_ = -1;
};

/// The calling thread's last system error.
std::error_code last_error();

/// Opens a folder for use as the base of *at() calls.
File open_folder(const char* path, std::error_code& ec);

/// Opens a file for appending, creating it if missing and never truncating it.
File open_for_append(const std::string& path, std::error_code& ec);

/// Writes every byte of `data` to `fd`.
std::error_code write_all(int fd, std::string_view data);

/// The descriptor of the standard error stream.
int standard_error();

}  // namespace quillmere::platform
