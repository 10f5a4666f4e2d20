#include "upload/sweep.hpp"

#include <vector>

#include "platform/folder.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {

std::size_t remove_staging_files(const std::string& folder, std::error_code& ec) {
  std::vector<std::string> found;
  ec = platform::list_folder(folder, [&found](const platform::FolderEntry& entry) {
    // Links and folders of that name are no file the server made.
    if (entry.regular_file && web::is_staging_name(entry.name)) found.emplace_back(entry.name);
  });
  std::size_t removed = 0;
  for (const std::string& name : found) {
    if (!platform::remove_file(folder, name)) ++removed;
  }
  return removed;
}

}  // namespace quillmere::upload
