// The folder services the server needs, through the system's own calls: the
// target folder is created, listed and swept by them, whatever form its path
// takes (long, drive-relative, relative to the working folder). Stored files
// are opened beneath it, and its entries put on stable storage, here too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"

namespace quillmere::platform {

/// One entry directly inside a folder, as the listing names it.
struct FolderEntry {
  std::string_view name;      ///< UTF-8 on Windows; the bytes on disk elsewhere
  bool regular_file = false;  ///< the entry itself (links not followed) is a plain file
};

/// Calls `visit` with each entry of `folder` ("" is the working folder),
/// without "." and "..", in no particular order; an entry's name lives only
/// for the call. Returns why the folder could not be listed (entries visited
/// before a failure are no whole listing).
std::error_code list_folder(const std::string& folder,
                            const std::function<void(const FolderEntry&)>& visit);

/// What an entry leads to, links followed.
struct EntryInfo {
  bool regular_file = false;
  std::uint64_t size = 0;  ///< for a regular file
};

/// One entry directly inside a folder, looked at for the folder's inventory.
struct SizedEntry {
  std::string_view name;  ///< as FolderEntry::name
  EntryInfo info;         ///< a link that leads nowhere is no regular file
  std::error_code error;  ///< why the entry could not be looked at (gone since the listing)
};

/// Calls `visit` with each entry of `folder` that `wanted(name)` accepts,
/// each looked at in the same pass as it is listed, by its name within the
/// open folder: only the entries that may be or lead to a regular file cost
/// a look of their own (on Windows only links and junctions: the listing
/// gives the others' kinds and sizes). Otherwise as list_folder; a visit may throw to end
/// the listing.
std::error_code list_folder_sized(const std::string& folder,
                                  const std::function<bool(std::string_view)>& wanted,
                                  const std::function<void(const SizedEntry&)>& visit);

/// `path` (target_dir, log_file, as configured) made absolute as the folder
/// and file calls here take it, to be shown: against the working folder (on
/// Windows also a drive's current folder), "." and ".." taken out, no
/// separator at the end but a root's; on Windows a "\\?\" or "\\.\" path
/// as it is, and "\\server\share" kept. As written when the working folder
/// cannot be told.
std::string absolute_path(std::string_view path);

/// Creates `folder` with every missing parent; an existing folder is fine,
/// anything else of that name is an error.
std::error_code create_folders(const std::string& folder);

/// Removes the file `name` in `folder`.
std::error_code remove_file(const std::string& folder, const std::string& name);

/// Puts every file's data on the file system holding `folder` on stable
/// storage: one call settles all of a request's staged files. Where the file
/// system does not promise that for a whole-file-system sync (FUSE, network
/// file systems), returns std::errc::operation_not_supported and does nothing:
/// each file must then be synced on its own.
std::error_code sync_file_system(const std::string& folder);

/// Puts the folder's entries (names just given by publish) on stable storage.
std::error_code sync_folder(const std::string& folder);

// A rule on names that the layers above own (which names are staging names,
// say), lent to a platform call that must apply it where only the system can
// tell what name a path reaches.

/// True for the names the rule picks out.
using NameRule = bool (*)(std::string_view name);

// Opening a stored file so that no path text or link can lead out of the
// target folder.

/// Opens `relative` for reading beneath `folder`. Symbolic links are followed
/// only while they stay inside the folder; ".." and absolute paths that would
/// leave it fail (EXDEV or ENOENT). On Windows, where a name also reaches a
/// file by its short name or in another letter case, a file whose own name
/// `is_hidden` picks out is not found either (the caller refuses those names
/// as asked for; Linux reaches a file by no other name).
File open_beneath(const std::string& folder, const std::string& relative, NameRule is_hidden,
                  std::error_code& ec);

namespace detail {

/// What open_beneath does where the kernel lacks openat2: the same results,
/// from a walk one component at a time that never follows a link by name.
/// Exposed so that tests can run it on any kernel.
File open_beneath_by_components(const std::string& folder, const std::string& relative,
                                std::error_code& ec);

}  // namespace detail

}  // namespace quillmere::platform
