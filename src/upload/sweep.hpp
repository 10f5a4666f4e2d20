// What a server killed while it received or published an upload leaves in
// the target folder: staging files, hidden from listings, that nothing else
// would ever remove. Start-up sweeps them before the server listens.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace quillmere::upload {

/// Removes the staging files left in `folder` (regular files with a staging
/// name only; nothing else is touched). Returns how many were removed; `ec`
/// tells why the folder could not be swept.
std::size_t remove_staging_files(const std::string& folder, std::error_code& ec);

}  // namespace quillmere::upload
