// The folder services the server needs, through the system's own calls: the
// target folder is created, listed and swept by them, whatever form its path
// takes (long, drive-relative, relative to the working folder).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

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
/// a look of their own. Otherwise as list_folder; a visit may throw to end
/// the listing.
std::error_code list_folder_sized(const std::string& folder,
                                  const std::function<bool(std::string_view)>& wanted,
                                  const std::function<void(const SizedEntry&)>& visit);

/// Creates `folder` with every missing parent; an existing folder is fine,
/// anything else of that name is an error.
std::error_code create_folders(const std::string& folder);

/// Removes the file `name` in `folder`.
std::error_code remove_file(const std::string& folder, const std::string& name);

}  // namespace quillmere::platform
