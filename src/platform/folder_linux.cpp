#include "platform/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/file.hpp"
#include "platform/fs_path.hpp"
#include "platform/staged_file.hpp"

namespace quillmere::platform {

std::error_code list_folder(const std::string& folder,
                            const std::function<void(const FolderEntry&)>& visit) {
  // Closed on every path out, a visit that throws included.
  const std::unique_ptr<DIR, int (*)(DIR*)> open(::opendir(folder.empty() ? "." : folder.c_str()),
                                                 ::closedir);
  DIR* dir = open.get();
  if (!dir) return last_error();
  std::error_code ec;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) ec = last_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {  // file systems that do not say in the listing
      struct stat info;
      regular = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode);
    }
    visit({name, regular});
  }
  return ec;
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
  // A new folder's name survives a power cut only once the folder holding it
  // is synced; files stored later would vanish with it.
  for (const std::filesystem::path& at : created) {
    if (ec) break;
    ec = sync_folder(utf8_text(at.parent_path()));
  }
  if (!ec && !std::filesystem::is_directory(path, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  return ec;
}

std::error_code remove_file(const std::string& folder, const std::string& name) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
}

}  // namespace quillmere::platform
