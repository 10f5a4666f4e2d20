// The folder inventory page.
#pragma once

#include <string>

#include "web/site.hpp"

namespace quillmere::web {

/// The "Folder Inventory" page: every entry directly inside the target folder,
/// sorted by code point, files with their size. Throws
/// std::filesystem::filesystem_error when the folder or an entry cannot be read.
std::string report(const Site& site);

}  // namespace quillmere::web
