#include "web/page.hpp"

namespace quillmere::web {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_list_page(std::string_view title, const std::vector<std::string>& lines) {
  std::string out = "<html><body><h2>";
  out += title;  // fixed text chosen by the code, never client input
  out += "</h2><ul>";
  for (const std::string& line : lines) {
    out += "<li>";
    out += escape_html(line);
    out += "</li>";
  }
  out += "</ul><p><a href=\"/\">Back to upload</a></p></body></html>";
  return out;
}

}  // namespace quillmere::web
