/*
 * Builds the upload form around the target folder's text and hands out the copy kept in the site.
 * The form's action and the inventory link must match the paths "/upload" and "/report" in the
 * route table.
 */
#include "web/index_page.hpp"

namespace quillmere::web {

std::string build_index_page(std::string_view target_dir) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "  <meta charset=\"UTF-8\">\n"
      "  <title>Upload to quillmere</title>\n"
      "</head>\n"
      "<body>\n"
      "  <h1>Upload files</h1>\n"
      "  <form action=\"/upload\" method=\"POST\" enctype=\"multipart/form-data\">\n"
      "    <input type=\"file\" name=\"files\" multiple required>\n"
      "    <button type=\"submit\">Upload</button>\n"
      "  </form>\n"
      "  <p>Files will be saved to: ";
  page += target_dir;
  page +=
      "</p>\n"
      "  <p><a href=\"/report\">View current folder inventory</a></p>\n"
      "</body>\n"
      "</html>\n";
  return page;
}

// The reference points into `site`, so it is valid only as long as `site` is.
const std::string& serve_index(const Site& site) {
  return site.index_html;
}

}  // namespace quillmere::web
