/*
 * Builds the HTML pages tests compare with server output, and takes a list page apart again. The
 * head and tail constants serve both directions, so list_page_items accepts what list_page writes
 * for the same title. Items pass through without escaping either way.
 */
#include "support/pages.hpp"

namespace quillmere::test {
namespace {

std::string list_head(std::string_view title) {
  return "<html><body><h2>" + std::string(title) + "</h2><ul>";
}

constexpr std::string_view list_tail = "</ul><p><a href=\"/\">Back to upload</a></p></body></html>";

}  // namespace

std::string list_page(std::string_view title, const std::vector<std::string>& items) {
  std::string page = list_head(title);
  for (const std::string& item : items) page += "<li>" + item + "</li>";
  return page + std::string(list_tail);
}

std::string upload_report_page(const std::vector<std::string>& items) {
  return list_page("Upload Report", items);
}

std::string inventory_page(const std::vector<std::string>& items) {
  return list_page("Folder Inventory", items);
}

std::optional<std::vector<std::string>> list_page_items(std::string_view page,
                                                        std::string_view title) {
  // The head ends in "<ul>", which the tail does not contain, so the two cannot overlap and the
  // length below cannot wrap around. A page with no items gives an empty vector, not nullopt.
  const std::string head = list_head(title);
  if (!page.starts_with(head) || !page.ends_with(list_tail)) return std::nullopt;
  std::string_view list = page.substr(head.size(), page.size() - head.size() - list_tail.size());
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t end = list.find("</li>");
    if (!list.starts_with("<li>") || end == std::string_view::npos) return std::nullopt;
    // For "<li>a</li>", end is 5: one character is taken from offset 4, then 10 are dropped.
    items.emplace_back(list.substr(4, end - 4));
    list.remove_prefix(end + 5);
  }
  return items;
}

std::string index_page(std::string_view target_dir) {
  // The literal's line breaks and indents count as page bytes.
  return R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="UTF-8">
  <title>Upload to quillmere</title>
</head>
<body>
  <h1>Upload files</h1>
  <form action="/upload" method="POST" enctype="multipart/form-data">
    <input type="file" name="files" multiple required>
    <button type="submit">Upload</button>
  </form>
  <p>Files will be saved to: )" +
         std::string(target_dir) + R"(</p>
  <p><a href="/report">View current folder inventory</a></p>
</body>
</html>
)";
}

}  // namespace quillmere::test
