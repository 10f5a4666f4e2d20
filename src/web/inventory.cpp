#include "web/inventory.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/file_info.hpp"
#include "platform/folder.hpp"
#include "platform/fs_path.hpp"
#include "text/utf8.hpp"
#include "web/path_join.hpp"
#include "web/stored_file.hpp"

namespace quillmere::web {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view inventory_title = "Folder Inventory";
// The size of an entry that is no regular file, which has none to show.
constexpr std::uint64_t no_size = std::numeric_limits<std::uint64_t>::max();

}  // namespace

Inventory::Inventory(const Site& site) : target_dir_(site.target_dir) {
  std::error_code ec =
      platform::list_folder(site.target_dir, [this](const platform::FolderEntry& listed) {
        if (!is_published_entry(listed.name)) return;
        if (names_.size() + listed.name.size() > std::numeric_limits<std::uint32_t>::max()) {
          throw fs::filesystem_error("too many names to list", platform::fs_path(target_dir_),
                                     std::make_error_code(std::errc::value_too_large));
        }
        entries_.push_back({static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(listed.name.size()), no_size});
        names_ += listed.name;
      });
  if (ec) {
    throw fs::filesystem_error("cannot list the folder", platform::fs_path(site.target_dir), ec);
  }
  // Byte order of UTF-8 is code point order.
  std::sort(entries_.begin(), entries_.end(),
            [this](const Entry& a, const Entry& b) { return name(a) < name(b); });
  for (Entry& entry : entries_) {
    const std::string entry_name(name(entry));
    platform::EntryInfo info = platform::entry_info(site.target_dir, entry_name, ec);
    if (ec) {
      throw fs::filesystem_error("cannot look at entry",
                                 platform::fs_path(join_path(site.target_dir, entry_name)), ec);
    }
    if (info.regular_file) entry.size = info.size;
  }
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
}

std::string_view Inventory::name(const Entry& entry) const {
  return std::string_view(names_).substr(entry.offset, entry.length);
}

std::string Inventory::line(std::size_t i) const {
  const Entry& entry = entries_[i];
  const std::string_view raw = name(entry);
  // Names on disk need not be UTF-8; invalid bytes are shown as U+FFFD so
  // that the page stays valid UTF-8 whatever the folder holds.
  std::string text = text::replace_invalid_utf8(raw);
  if (entry.size != no_size) {
    text += " (" + std::to_string(entry.size) + " bytes)";
  } else {
    text += "/";
  }
  text += arrow;
  text += text::replace_invalid_utf8(join_path(target_dir_, raw));
  return text;
}

ListPageStream inventory_page(const Inventory& inventory) {
  return ListPageStream(inventory_title, inventory.size(),
                        [&inventory](std::size_t i) { return inventory.line(i); });
}

std::string report(const Site& site) {
  const Inventory inventory(site);
  ListPageStream stream = inventory_page(inventory);
  std::string page;
  while (stream.next(page, std::string::npos)) {
  }
  return page;
}

}  // namespace quillmere::web
