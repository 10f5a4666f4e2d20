// The upload form page.
#pragma once

#include <string>
#include <string_view>

#include "web/site.hpp"

namespace quillmere::web {

/// The sixteen-line form page, naming `target_dir` as it stands (it comes
/// from the settings file, not from a client, so it is not escaped).
std::string build_index_page(std::string_view target_dir);

/// The form page built at start-up; the same text for every request.
const std::string& serve_index(const Site& site);

}  // namespace quillmere::web
