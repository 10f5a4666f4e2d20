#include "platform/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file.hpp"

namespace quillmere::platform {

namespace {

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// Calls `visit(dir, entry)` with each entry but "." and ".."; the folder is
// closed on every path out, a visit that throws included.
template <class Visit>
std::error_code each_entry(const std::string& folder, Visit visit) {
  const OpenFolder open(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  DIR* dir = open.get();
  if (!dir) return last_error();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) return errno != 0 ? last_error() : std::error_code{};
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(dir, *entry, name);
  }
}

// Whether a listed entry of this type may be or lead to a regular file, and
// so needs a look of its own. DT_UNKNOWN: file systems that do not say.
bool may_be_regular(unsigned char type) {
  return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN;
}

// One stat by name within the open folder, links followed. Only a link that
// leads nowhere is "not a file"; anything else that cannot be looked at,
// including an entry deleted since the listing, is an error.
EntryInfo look_at(int dir, const char* name, std::error_code& ec) {
  struct stat st;
  if (::fstatat(dir, name, &st, 0) == 0) {
    return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
  }
  const std::error_code first = last_error();
  const bool unreachable = first == std::errc::no_such_file_or_directory ||
                           first == std::errc::too_many_symbolic_link_levels;
  if (!unreachable || ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) ec = first;
  return {};
}

// File systems whose syncfs puts every file's data on stable storage. FUSE
// (where the kernel passes syncfs on to no file system but virtiofs), network
// file systems and the rest get a sync per file instead.
bool syncfs_settles_files(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:  // syncs the file system beneath
    case TMPFS_MAGIC:            // nothing to put on storage
      return true;
    default:
      return false;
  }
}

}  // namespace

std::error_code list_folder(const std::string& folder,
                            const std::function<void(const FolderEntry&)>& visit) {
  return each_entry(folder, [&visit](DIR* dir, const dirent& entry, std::string_view name) {
    bool regular = entry.d_type == DT_REG;
    if (entry.d_type == DT_UNKNOWN) {
      struct stat info;
      regular = ::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode);
    }
    visit({name, regular});
  });
}

std::error_code list_folder_sized(const std::string& folder,
                                  const std::function<bool(std::string_view)>& wanted,
                                  const std::function<void(const SizedEntry&)>& visit) {
  return each_entry(folder, [&](DIR* dir, const dirent& entry, std::string_view name) {
    if (!wanted(name)) return;
    SizedEntry sized{name, {}, {}};
    if (may_be_regular(entry.d_type)) sized.info = look_at(::dirfd(dir), entry.d_name, sized.error);
    visit(sized);
  });
}

std::error_code create_folders(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path path = fs_path(folder);
  std::vector<std::filesystem::path> created;  // the folders missing now, innermost first
  for (std::filesystem::path at = path; !at.empty() && !std::filesystem::exists(at, ec);
       at = at.parent_path()) {
    created.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::filesystem::create_directories(path, ec);
  if (ec) return ec;
  const bool is_folder = std::filesystem::is_directory(path, ec);
  if (ec) return ec;
  if (!is_folder) return std::make_error_code(std::errc::not_a_directory);
  // A folder's name survives a power cut only once the folder holding it is
  // synced; files stored later would vanish with it. Every level is synced,
  // not only those made now: an earlier start may have made one and failed
  // before it was synced. A level above those made now that this process
  // may not open (no read permission) it cannot sync.
  for (std::filesystem::path at = path; !at.empty() && at != at.parent_path();
       at = at.parent_path()) {
    const bool made_now = std::find(created.begin(), created.end(), at) != created.end();
    if (!made_now &&
        ::access(at.parent_path().empty() ? "." : at.parent_path().c_str(), R_OK) != 0) {
      continue;
    }
    if ((ec = sync_folder(utf8_text(at.parent_path())))) return ec;
  }
  return ec;
}

std::error_code remove_file(const std::string& folder, const std::string& name) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
}

// Two ways to open beneath a folder. openat2 with RESOLVE_BENEATH lets the
// kernel refuse every way out. Kernels before 5.6 lack it; there the path is
// walked one component at a time from the folder's descriptor, each opened
// with O_NOFOLLOW, and each link met is read and its text walked in its place.
// What is opened is what was checked, so swapping a folder for a link while a
// request runs cannot lead out of the folder.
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

std::string absolute_path(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return std::string(path);
  absolute = absolute.lexically_normal();
  // "." comes out as the folder with a trailing separator; the folder reads better.
  if (absolute.filename().empty() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();
  }
  return absolute.string();
}

File open_beneath(const std::string& folder, const std::string& relative, NameRule,
                  std::error_code& ec) {
  File base = open_folder(folder.c_str(), ec);
  if (ec) return File();
  open_how how{};
  how.flags = read_flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename or mount elsewhere on the system raced a ".." step, which
  // RESOLVE_BENEATH refuses to trust; the lookup is simply made again, and the
  // walk by components settles it if the races go on.
  constexpr int tries_while_raced = 4;
  long fd = -1;
  for (int tries = 0; tries < tries_while_raced; ++tries) {
    fd = ::syscall(SYS_openat2, base.fd(), relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EAGAIN)) {
    return detail::open_beneath_by_components(folder, relative, ec);
  }
  ec = fd < 0 ? last_error() : std::error_code{};
  return File(static_cast<int>(fd));
}

std::error_code sync_file_system(const std::string& folder) {
  std::error_code ec;
  File dir = open_folder(folder.empty() ? "." : folder.c_str(), ec);
  if (ec) return ec;
  if (!syncfs_settles_files(dir.fd()))
    return std::make_error_code(std::errc::operation_not_supported);
  return ::syncfs(dir.fd()) == 0 ? std::error_code{} : last_error();
}

std::error_code sync_folder(const std::string& folder) {
  std::error_code ec;
  File dir = open_folder(folder.empty() ? "." : folder.c_str(), ec);
  if (ec) return ec;
  return ::fsync(dir.fd()) == 0 ? std::error_code{} : last_error();
}

}  // namespace quillmere::platform
