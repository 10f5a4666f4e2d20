// An owned file descriptor (a HANDLE on Windows). The platform folder holds
// everything that differs between operating systems: this file and its
// neighbours are the only places that speak POSIX or Win32.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmere::platform {

#ifdef _WIN32
using NativeFile = void*;  ///< a HANDLE
inline constexpr NativeFile no_file = nullptr;
#else
using NativeFile = int;  ///< a file descriptor
inline constexpr NativeFile no_file = -1;
#endif

/// Owns one open file descriptor and closes it on every path out.
class File {
 public:
  File() = default;
  explicit File(NativeFile fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, no_file)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, no_file));
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { reset(); }

  NativeFile fd() const { return fd_; }
  bool is_open() const { return fd_ != no_file; }
  /// Closes the descriptor now; the close error, if any, is returned.
  std::error_code close();

 private:
  void reset(NativeFile fd = no_file);
  NativeFile fd_ = no_file;
};

/// The calling thread's last system error.
std::error_code last_error();

/// Opens a folder for use as the base of *at() calls (on Windows: for asking
/// its final path). `path` is UTF-8.
File open_folder(const char* path, std::error_code& ec);

/// Opens a file for appending, creating it if missing and never truncating it.
/// On Linux its folder is synced too, so that what is later made durable in
/// it survives a power cut with its name.
File open_for_append(const std::string& path, std::error_code& ec);

/// Puts the data written to `fd` on stable storage (with the size that reaches it).
std::error_code sync_data(NativeFile fd);

/// Writes every byte of `data` to `fd` (on a Windows console: the ANSI code
/// page text they hold, through WriteConsoleW).
std::error_code write_all(NativeFile fd, std::string_view data);

/// Appends all of `data` to `fd`, a file opened by open_for_append that only
/// this process appends to, or none of it: when the file system takes only a
/// part (it is full, say), that part is taken back, so the file never ends in
/// a piece of `data`. On Windows a write that does not fit fails whole.
std::error_code append_whole(NativeFile fd, std::string_view data);

/// The descriptor of the standard error stream.
NativeFile standard_error();

}  // namespace quillmere::platform
