// Files through the system's own calls: an owned file descriptor (a HANDLE on
// Windows), what one look at an open file tells, and paths to and from the
// UTF-8 text the server works in. The platform folder holds everything that
// differs between operating systems: its headers name what each system
// offers, and the sources in platform/linux/ and platform/windows/ are the
// only places that speak POSIX or Win32.
#pragma once

#include <cstdint>
#include <filesystem>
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

/// What a failed call's error says, for whoever asked for a file by its name.
enum class ErrorKind {
  no_such_entry,     ///< the name leads to nothing: no such entry, or a part that is no folder
  out_of_resources,  ///< descriptors or memory ran out: a moment later the call may succeed
  other,             ///< anything else: an I/O error, no permission, ...
};

/// The kind of `ec`, a system error of this system's or one of std::errc.
ErrorKind error_kind(const std::error_code& ec);

/// Opens a folder for use as the base of *at() calls (on Windows: for asking
/// its final path). `path` is UTF-8.
File open_folder(const char* path, std::error_code& ec);

/// Opens a file for appending, creating it if missing and never truncating it.
/// On Linux its folder is synced too, so that what is later made durable in
/// it survives a power cut with its name.
File open_for_append(const std::string& path, std::error_code& ec);

/// Puts the data written to `fd` on stable storage (with the size that reaches
/// it); a pipe or a terminal has nothing to sync.
std::error_code sync_data(NativeFile fd);

/// Whether `path` still names the file open as `fd`: false once that entry
/// is gone or names another file (the file was renamed or deleted), true
/// while it cannot be told.
bool names_open_file(const std::string& path, NativeFile fd);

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

// What one look at an open file tells, for serving it. Entries of a folder
// are looked at as it is listed (platform/folder.hpp).

/// What an open file is, for serving it.
struct OpenFileInfo {
  bool regular_file = false;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;  ///< modification time, nanoseconds since the epoch
};

/// Looks at an open file.
OpenFileInfo open_file_info(NativeFile fd, std::error_code& ec);

// std::filesystem paths from and to the UTF-8 text the server works in. On
// Windows a path's narrow form would be the ANSI code page, which cannot hold
// every name; its UTF-8 form can, and elsewhere it is the bytes as they are.

/// The path that UTF-8 `text` names.
inline std::filesystem::path fs_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// A path's text in UTF-8.
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quillmere::platform
