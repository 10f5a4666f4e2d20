// Lines as config.ini has them: each ends at LF, CR LF or a lone CR, and a
// final line end opens no further line. The settings reader, its error
// messages and the system text decoder all count lines by this one rule.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillmere::text {

/// One line, without its line end, and the offset it starts at.
struct Line {
  std::string_view text;
  std::size_t start = 0;
};

/// The lines of `text`, in order.
std::vector<Line> split_lines(std::string_view text);

/// The number, from 1, of the line that holds `offset` (the last line for an
/// offset at or past the end).
int line_number_at(std::string_view text, std::size_t offset);

}  // namespace quillmere::text
