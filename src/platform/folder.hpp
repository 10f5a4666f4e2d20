// The folder services the server needs, through the system's own calls: the
// target folder is created, listed and swept by them, whatever form its path
// takes (long, drive-relative, relative to the working folder).
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace quillmere::platform {

/// One entry directly inside a folder, as the listing names it.
struct FolderEntry {
  std::string name;           ///< UTF-8 on Windows; the bytes on disk elsewhere
  bool regular_file = false;  ///< the entry itself (links not followed) is a plain file
};

/// The entries of `folder` ("" is the working folder), without "." and "..",
/// in no particular order.
std::vector<FolderEntry> list_folder(const std::string& folder, std::error_code& ec);

/// Creates `folder` with every missing parent; an existing folder is fine,
/// anything else of that name is an error.
std::error_code create_folders(const std::string& folder);

/// Removes the file `name` in `folder`.
std::error_code remove_file(const std::string& folder, const std::string& name);

}  // namespace quillmere::platform
