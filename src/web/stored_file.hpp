// Which entries of the target folder count as stored files, and opening the
// one a request below /uploads/ names. The inventory lists by the same rule
// that the stored-file route serves by, so the two never disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
/// the target folder. nullopt, answered not found, when the target names no
/// path there (see stored_file_path), names a staging name, or leads to
/// something that cannot be opened or is no regular file (a folder, a pipe).
std::optional<StoredFile> open_stored_file(const Site& site, std::string_view target);

}  // namespace quillmere::web
