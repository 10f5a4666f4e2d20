/*
 * Turns a request target into an open regular file step by step, the first failed step ending the
 * attempt, with `ec` left set only for a system error.
 */
#include "web/stored_file.hpp"

#include "platform/folder.hpp"
#include "web/staging_name.hpp"
#include "web/stored_file_path.hpp"

namespace quillmere::web {

bool is_published_entry(std::string_view name) {
  return !is_staging_name(name);
}

std::optional<StoredFile> open_stored_file(const Site& site, std::string_view target,
                                           std::error_code& ec) {
  ec.clear();
  std::optional<std::string> relative = stored_file_path(target);
  if (!relative || !is_published_entry(*relative)) return std::nullopt;
  StoredFile stored;
  stored.file = platform::open_beneath(site.target_dir, *relative, is_staging_name, ec);
  // A missing entry is an ordinary answer, so its error is cleared; the is_open test below then
  // ends the attempt.
  if (ec && platform::error_kind(ec) == platform::ErrorKind::no_such_entry) ec.clear();
  if (ec || !stored.file.is_open()) return std::nullopt;
  // Asked of the open descriptor, not the path, so the info describes the file that will be read
  // even if its name is replaced meanwhile.
  stored.info = platform::open_file_info(stored.file.fd(), ec);
  if (ec || !stored.info.regular_file) return std::nullopt;
  stored.relative = std::move(*relative);
  return stored;
}

}  // namespace quillmere::web
