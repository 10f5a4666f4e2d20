/*
 * Cuts text in one pass into views of the caller's buffer; the line lookup cuts the whole text
 * anew and counts line starts up to the offset.
 */
#include "text/lines.hpp"

namespace quillmere::text {

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back({text.substr(start, i - start), start});
    // In "a\r\nb" the LF is skipped, so the next line starts at 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back({text.substr(start), start});
  return lines;
}

int line_number_at(std::string_view text, std::size_t offset) {
  int number = 0;
  for (const Line& line : split_lines(text)) {
    if (line.start > offset) break;
    ++number;
  }
  return number > 0 ? number : 1;
}

}  // namespace quillmere::text
