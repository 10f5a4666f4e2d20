// Which entries of the target folder count as stored files, and opening the
// one a request below /uploads/ names. The inventory lists by the same rule
// that the stored-file route serves by, so the two never disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"
#include "web/site.hpp"

namespace quillmere::web {

/// Whether the folder entry `name` is a published file, listed and served:
/// every name but the staging names an upload passes through on its way to
/// its own name, since such an entry is not in the folder yet.
bool is_published_entry(std::string_view name);

/// A stored file, open for reading.
struct StoredFile {
  platform::File file;
  platform::OpenFileInfo info;
  std::string relative;  ///< its decoded path below the target folder ("sub/b.txt")
};

/// Opens the stored file that a request target below /uploads/ names, beneath
/// the target folder. nullopt when it cannot be opened, with `ec` clear when
/// there is no such stored file: the target names no path there (see
/// stored_file_path), names a staging name, or leads to no entry, out of the
/// folder, or to something that is no regular file (a folder, a pipe).
/// Otherwise `ec` is the system's reason (out of descriptors or memory, an
/// I/O error): the file may well be there.
std::optional<StoredFile> open_stored_file(const Site& site, std::string_view target,
                                           std::error_code& ec);

}  // namespace quillmere::web
