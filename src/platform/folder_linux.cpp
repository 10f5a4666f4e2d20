#include "platform/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/file.hpp"
#include "platform/fs_path.hpp"
#include "platform/staged_file.hpp"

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
  if (!std::filesystem::is_directory(path, ec) && !ec) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  // A folder's name survives a power cut only once the folder holding it is
  // synced; files stored later would vanish with it. Every level is synced,
  // not only those made now: an earlier start may have made one and failed
  // before it was synced. A level above that this process may not read is
  // none it made.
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

}  // namespace quillmere::platform
