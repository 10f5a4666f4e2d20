// The server's pages as tests expect them.
#pragma once

#include <string>
#include <vector>

namespace quillmere::test {

/// " → " between a name and its path.
inline constexpr const char* arrow = " \xE2\x86\x92 ";

/// The list page titled `title` with `items` as they stand in the HTML.
inline std::string list_page(const std::string& title, const std::vector<std::string>& items) {
  std::string page = "<html><body><h2>" + title + "</h2><ul>";
  for (const std::string& item : items) page += "<li>" + item + "</li>";
  return page + "</ul><p><a href=\"/\">Back to upload</a></p></body></html>";
}

}  // namespace quillmere::test
