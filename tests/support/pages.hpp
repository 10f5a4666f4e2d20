// The server's pages byte for byte, as every test expects them: a change to
// a page's fixed text is made here once, for unit and integration tests alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

/// " → " between a name and its path.
inline constexpr const char* arrow = " \xE2\x86\x92 ";

/// The list page titled `title` with `items` as they stand in the HTML
/// (already escaped).
std::string list_page(std::string_view title, const std::vector<std::string>& items);

/// The list page titled "Upload Report".
std::string upload_report_page(const std::vector<std::string>& items);

/// The list page titled "Folder Inventory".
std::string inventory_page(const std::vector<std::string>& items);

/// The items of `page` as they stand in the HTML, or nullopt when `page` is
/// not the list page titled `title`.
std::optional<std::vector<std::string>> list_page_items(std::string_view page,
                                                        std::string_view title);

/// The upload form page naming `target_dir`.
std::string index_page(std::string_view target_dir);

}  // namespace quillmere::test
