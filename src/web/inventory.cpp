#include "web/inventory.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/file_info.hpp"
#include "platform/folder.hpp"
#include "platform/fs_path.hpp"
#include "text/utf8.hpp"
#include "web/page.hpp"
#include "web/path_join.hpp"
#include "web/stored_file.hpp"

namespace quillmere::web {

namespace fs = std::filesystem;

std::string report(const Site& site) {
  std::error_code ec;
  std::vector<platform::FolderEntry> entries = platform::list_folder(site.target_dir, ec);
  if (ec) {
    throw fs::filesystem_error("cannot list the folder", platform::fs_path(site.target_dir), ec);
  }
  std::vector<std::string> names;
  for (platform::FolderEntry& entry : entries) {
    if (is_published_entry(entry.name)) names.push_back(std::move(entry.name));
  }
  // Byte order of UTF-8 is code point order.
  std::sort(names.begin(), names.end());

  std::vector<std::string> items;
  items.reserve(names.size());
  for (const std::string& name : names) {
    std::string full_path = join_path(site.target_dir, name);
    platform::EntryInfo info = platform::entry_info(site.target_dir, name, ec);
    if (ec) {
      throw fs::filesystem_error("cannot look at entry", platform::fs_path(full_path), ec);
    }
    // Names on disk need not be UTF-8; invalid bytes are shown as U+FFFD so
    // that the page stays valid UTF-8 whatever the folder holds.
    std::string shown = text::replace_invalid_utf8(name);
    if (info.regular_file) {
      items.push_back(shown + " (" + std::to_string(info.size) + " bytes)" + std::string(arrow) +
                      text::replace_invalid_utf8(full_path));
    } else {
      items.push_back(shown + "/" + std::string(arrow) + text::replace_invalid_utf8(full_path));
    }
  }
  return render_list_page("Folder Inventory", items);
}

}  // namespace quillmere::web
