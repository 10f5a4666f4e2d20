// The folder inventory page. The folder is read whole first, every entry's
// name and size, so that any failure comes before the page's first byte (no
// partial page is ever sent); the page itself is then built while it is sent.
// The names are held packed in one text, so that a folder of many long names
// costs little more than the names themselves, however slowly the page is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/page.hpp"
#include "web/site.hpp"

namespace quillmere::web {

/// What the target folder held when it was read, sorted by code point.
class Inventory {
 public:
  /// Reads the target folder: every entry directly inside it, with the size
  /// of each regular file. Throws std::filesystem::filesystem_error when the
  /// folder or an entry cannot be read.
  explicit Inventory(const Site& site);

  std::size_t size() const { return entries_.size(); }
  /// Appends the i-th line to `out`: "name (size bytes) → full_path" for a
  /// regular file, "name/ → full_path" for anything else.
  void write_line(std::size_t i, std::string& out) const;

 private:
  struct Entry {
    std::uint32_t offset;  ///< where the name starts in names_
    std::uint32_t length;
    std::uint64_t size;  ///< for a regular file; UINT64_MAX for anything else
    std::uint64_t key;   ///< orders entries by the first bytes where names differ
  };
  std::string_view name(const Entry& entry) const;
  void sort_entries();

  std::string path_prefix_;  ///< the folder's part of every full path, as shown
  std::string names_;
  std::vector<Entry> entries_;
};

/// The "Folder Inventory" page over `inventory`, piece by piece;
/// `inventory` must outlive it.
ListPageStream inventory_page(const Inventory& inventory);

/// The whole "Folder Inventory" page at once.
std::string report(const Site& site);

}  // namespace quillmere::web
