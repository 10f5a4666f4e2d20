#include "web/inventory.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/file_info.hpp"
#include "platform/fs_path.hpp"
#include "platform/staged_file.hpp"
#include "web/page.hpp"
#include "web/path_join.hpp"

namespace quillmere::web {
namespace {

namespace fs = std::filesystem;

// Names on disk need not be UTF-8; invalid bytes are shown as U+FFFD so that
// the page stays valid UTF-8 whatever the folder holds.
std::string as_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    }
    if (ok && len > 1) {
      std::uint32_t cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
      static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string report(const Site& site) {
  const fs::path folder = platform::fs_path(site.target_dir.empty() ? "." : site.target_dir);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = platform::utf8_text(entry.path().filename());
    // An upload passing through its staging name is not in the folder yet.
    if (!platform::is_staging_name(name)) names.push_back(std::move(name));
  }
  // Byte order of UTF-8 is code point order.
  std::sort(names.begin(), names.end());

  std::vector<std::string> items;
  items.reserve(names.size());
  for (const std::string& name : names) {
    std::string full_path = join_path(site.target_dir, name);
    std::error_code ec;
    const fs::path entry = folder / platform::fs_path(name);
    platform::EntryInfo info = platform::entry_info(platform::utf8_text(entry), ec);
    if (ec) throw fs::filesystem_error("cannot look at entry", entry, ec);
    std::string shown = as_utf8(name);
    if (info.regular_file) {
      items.push_back(shown + " (" + std::to_string(info.size) + " bytes)" + std::string(arrow) +
                      as_utf8(full_path));
    } else {
      items.push_back(shown + "/" + std::string(arrow) + as_utf8(full_path));
    }
  }
  return render_list_page("Folder Inventory", items);
}

}  // namespace quillmere::web
