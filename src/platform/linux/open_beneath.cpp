// Two ways to open beneath a folder. openat2 with RESOLVE_BENEATH lets the
// kernel refuse every way out. Kernels before 5.6 lack it; there the path is
// walked one component at a time from the folder's descriptor, each opened
// with O_NOFOLLOW, and each link met is read and its text walked in its place.
// What is opened is what was checked, so swapping a folder for a link while a
// request runs cannot lead out of the folder.
#include "platform/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::platform {
namespace {

// O_NONBLOCK keeps a named pipe from holding the thread in open; a regular
// file ignores it.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A folder on the way is only looked through, so search permission suffices.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
// The kernel's own limit on the links one lookup may follow (MAXSYMLINKS).
constexpr int max_links = 40;

File failure(std::error_code& ec, std::errc e) {
  ec = std::make_error_code(e);
  return File();
}

// Puts the components of `path` in front of those still to walk, which are
// kept in reverse order so that the next one is at the back.
void push_components(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The text of the link `name` in `dir`; nullopt, `ec` left as it is, when
// `name` is no link, and nullopt with `ec` set when the text is too long.
std::optional<std::string> link_text(int dir, const std::string& name, std::error_code& ec) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlinkat(dir, name.c_str(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    ec = std::make_error_code(std::errc::filename_too_long);
    return std::nullopt;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

namespace detail {

File open_beneath_by_components(const std::string& folder, const std::string& relative,
                                std::error_code& ec) {
  std::vector<File> folders;  // the folder itself, then each one entered
  folders.push_back(open_folder(folder.c_str(), ec));
  if (ec) return File();
  if (relative.starts_with('/')) return failure(ec, std::errc::cross_device_link);
  std::vector<std::string> pending;
  push_components(relative, pending);
  for (int links = 0; !pending.empty();) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      if (folders.size() == 1) return failure(ec, std::errc::cross_device_link);
      folders.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const int dir = folders.back().fd();
    const int fd = ::openat(dir, name.c_str(), last ? read_flags | O_NOFOLLOW : folder_flags);
    const int open_errno = errno;
    if (fd >= 0 && last) return ec.clear(), File(fd);
    if (fd >= 0) {
      folders.emplace_back(fd);
      continue;
    }
    ec = {open_errno, std::system_category()};
    if (open_errno != ELOOP && open_errno != ENOTDIR) return File();
    std::optional<std::string> text = link_text(dir, name, ec);
    if (!text) return File();  // no link: the open's own error stands
    if (++links > max_links) return failure(ec, std::errc::too_many_symbolic_link_levels);
    if (text->starts_with('/')) return failure(ec, std::errc::cross_device_link);
    push_components(*text, pending);
  }
  // The path named a folder (empty, "sub/..", a link to "."): open it as
  // openat2 would, for the caller to find it is no file.
  const int fd = ::openat(folders.back().fd(), ".", read_flags);
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(fd);
}

}  // namespace detail

File open_beneath(const std::string& folder, const std::string& relative, NameRule,
                  std::error_code& ec) {
  File base = open_folder(folder.c_str(), ec);
  if (ec) return File();
  open_how how{};
  how.flags = read_flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, base.fd(), relative.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    return detail::open_beneath_by_components(folder, relative, ec);
  }
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(static_cast<int>(fd));
}

}  // namespace quillmere::platform
