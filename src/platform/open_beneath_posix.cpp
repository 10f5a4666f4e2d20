#include "platform/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <memory>

namespace quillmere::platform {
namespace {

// O_NONBLOCK keeps a named pipe from holding the thread in open; a regular
// file ignores it.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Kernels before 5.6 lack openat2: there the file is opened by name and its
// real path must still lie inside the folder's real path.
File open_checked_by_real_path(const std::string& folder, const std::string& relative,
                               std::error_code& ec) {
  std::unique_ptr<char, decltype(&std::free)> base(::realpath(folder.c_str(), nullptr), &std::free);
  std::string path = folder + "/" + relative;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!base || !real) {
    ec = last_error();
    return File();
  }
  std::string prefix = std::string(base.get()) + "/";
  if (std::string_view(real.get()).substr(0, prefix.size()) != prefix) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return File();
  }
  int fd = ::open(real.get(), read_flags);
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(fd);
}

}  // namespace

File open_beneath(const std::string& folder, const std::string& relative, std::error_code& ec) {
  File base = open_folder(folder.c_str(), ec);
  if (ec) return File();
  open_how how{};
  how.flags = read_flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, base.fd(), relative.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    return open_checked_by_real_path(folder, relative, ec);
  }
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(static_cast<int>(fd));
}

}  // namespace quillmere::platform
