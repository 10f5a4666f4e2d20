/*
 * Lists, creates and removes folder entries, reporting failures as error codes. Paths go in
 * through fs_path and names come out through utf8_text, so callers deal in UTF-8 text. New folders
 * are made durable with sync_folder.
 */
#include "platform/folder.hpp"

#include <unistd.h>

#include <filesystem>

#include "platform/file.hpp"
#include "platform/fs_path.hpp"
#include "platform/staged_file.hpp"

namespace quillmere::platform {

std::vector<FolderEntry> list_folder(const std::string& folder, std::error_code& ec) {
  namespace fs = std::filesystem;
  std::vector<FolderEntry> entries;
  fs::directory_iterator it(fs_path(folder.empty() ? "." : folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // Links are not followed: one to a regular file counts as not regular, as does an entry whose
    // status cannot be read.
    const bool regular = it->symlink_status(entry_ec).type() == fs::file_type::regular;
    entries.push_back({utf8_text(it->path().filename()), regular});
  }
  // A listing that broke off midway is dropped, so no caller takes part of a folder for the whole.
  if (ec) entries.clear();
  return entries;
}

std::error_code create_folders(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path path = fs_path(folder);
  std::vector<std::filesystem::path> created;  // the folders missing now, innermost first
  for (std::filesystem::path at = path; !at.empty() && !std::filesystem::exists(at, ec);
       at = at.parent_path()) {
    created.push_back(at);
    // A root is its own parent, so the walk up would not end there.
    if (at == at.parent_path()) break;
  }
  std::filesystem::create_directories(path, ec);
  // A new folder's name survives a power cut only once the folder holding it
  // is synced; files stored later would vanish with it.
  for (const std::filesystem::path& at : created) {
    if (ec) break;
    // For a new "a/b" this syncs "a", then the empty path, which sync_folder takes as ".".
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
