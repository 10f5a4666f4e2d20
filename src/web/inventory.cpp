#include "web/inventory.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <limits>
#include <utility>

#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "text/utf8.hpp"
#include "web/path_join.hpp"
#include "web/stored_file.hpp"

namespace quillmere::web {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view inventory_title = "Folder Inventory";
// The size of an entry that is no regular file, which has none to show.
constexpr std::uint64_t no_size = std::numeric_limits<std::uint64_t>::max();

// Sorts `entries` by their `key`, keeping the order of equal keys: one
// counting pass over all of them, then one pass per byte of the key in which
// they differ, lowest byte first.
template <class Entry>
void sort_by_key(std::vector<Entry>& entries) {
  constexpr int key_bytes = sizeof(std::uint64_t);
  std::array<std::array<std::size_t, 256>, key_bytes> counts{};
  const auto digit = [](const Entry& entry, int byte) { return (entry.key >> (8 * byte)) & 0xff; };
  for (const Entry& entry : entries) {
    for (int byte = 0; byte < key_bytes; ++byte) ++counts[byte][digit(entry, byte)];
  }
  std::vector<Entry> spare;
  for (int byte = 0; byte < key_bytes; ++byte) {
    std::array<std::size_t, 256>& count = counts[byte];
    if (count[digit(entries.front(), byte)] == entries.size()) continue;  // all alike
    std::size_t start = 0;
    for (std::size_t& bucket : count) start += std::exchange(bucket, start);
    spare.resize(entries.size());
    for (const Entry& entry : entries) spare[count[digit(entry, byte)]++] = entry;
    entries.swap(spare);
  }
}

}  // namespace

Inventory::Inventory(const Site& site)
    : path_prefix_(text::replace_invalid_utf8(join_path(site.target_dir, ""))) {
  // Each entry is sized as it is listed; one that cannot be looked at ends
  // the inventory, so that no page leaves it out unseen.
  std::error_code ec = platform::list_folder_sized(
      site.target_dir, is_published_entry, [this, &site](const platform::SizedEntry& listed) {
        if (listed.error) {
          throw fs::filesystem_error("cannot look at entry",
                                     platform::fs_path(join_path(site.target_dir, listed.name)),
                                     listed.error);
        }
        if (names_.size() + listed.name.size() > std::numeric_limits<std::uint32_t>::max()) {
          throw fs::filesystem_error("too many names to list", platform::fs_path(site.target_dir),
                                     std::make_error_code(std::errc::value_too_large));
        }
        entries_.push_back({static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(listed.name.size()),
                            listed.info.regular_file ? listed.info.size : no_size, 0});
        names_ += listed.name;
      });
  if (ec) {
    throw fs::filesystem_error("cannot list the folder", platform::fs_path(site.target_dir), ec);
  }
  sort_entries();
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
}

void Inventory::sort_entries() {
  // Byte order of UTF-8 is code point order. Names in one folder often share
  // a start ("IMG_", "file-0"), so each entry's key is the eight bytes that
  // follow what all names share, big-endian and padded with zeros (no name
  // holds a zero byte): the entries are sorted by key without a look at the
  // names, and only entries of equal keys compare the names themselves.
  if (entries_.empty()) return;
  const std::string_view first = name(entries_.front());
  std::size_t shared = first.size();
  for (const Entry& entry : entries_) {
    const std::string_view other = name(entry).substr(0, shared);
    shared = static_cast<std::size_t>(
        std::mismatch(other.begin(), other.end(), first.begin()).first - other.begin());
  }
  for (Entry& entry : entries_) {
    const std::string_view rest = name(entry).substr(shared, sizeof entry.key);
    entry.key = 0;
    for (std::size_t i = 0; i < sizeof entry.key; ++i) {
      const auto byte = i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0u;
      entry.key = (entry.key << 8) | byte;
    }
  }
  sort_by_key(entries_);
  // Names alike in their key are put in order among themselves.
  for (auto run = entries_.begin(); run != entries_.end();) {
    const auto end = std::find_if(
        run, entries_.end(), [key = run->key](const Entry& entry) { return entry.key != key; });
    if (end - run > 1) {
      std::sort(run, end, [this](const Entry& a, const Entry& b) { return name(a) < name(b); });
    }
    run = end;
  }
}

std::string_view Inventory::name(const Entry& entry) const {
  return std::string_view(names_).substr(entry.offset, entry.length);
}

void Inventory::write_line(std::size_t i, std::string& out) const {
  const Entry& entry = entries_[i];
  const std::string_view raw = name(entry);
  // Names on disk need not be UTF-8; invalid bytes are shown as U+FFFD so
  // that the page stays valid UTF-8 whatever the folder holds.
  text::append_valid_utf8(out, raw);
  if (entry.size != no_size) {
    char digits[std::numeric_limits<std::uint64_t>::digits10 + 1];
    out += " (";
    out.append(digits, std::to_chars(std::begin(digits), std::end(digits), entry.size).ptr);
    out += " bytes)";
  } else {
    out += "/";
  }
  out += arrow;
  out += path_prefix_;
  text::append_valid_utf8(out, raw);
}

ListPageStream inventory_page(const Inventory& inventory) {
  return ListPageStream(inventory_title, inventory.size(),
                        ListPageStream::LineWriter([&inventory](std::size_t i, std::string& out) {
                          inventory.write_line(i, out);
                        }));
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
