// Page helpers shared by the upload report and the folder inventory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::web {

/// " → ": separates a name from its path in outcome and inventory lines.
inline constexpr std::string_view arrow = " \u2192 ";

/// Text as HTML text: & < > " ' become &amp; &lt; &gt; &quot; &#x27;.
std::string escape_html(std::string_view text);

/// "<html><body><h2>title</h2><ul><li>line</li>...</ul><p><a href="/">Back to
/// upload</a></p></body></html>", each line escaped, no line breaks.
std::string render_list_page(std::string_view title, const std::vector<std::string>& lines);

/// A list page handed out piece by piece, byte for byte the page that
/// render_list_page gives, for pages too large to hold whole: each line is
/// asked for only when its turn comes.
class ListPageStream {
 public:
  /// The i-th of the page's lines, unescaped.
  using LineSource = std::function<std::string(std::size_t)>;

  /// Appends the i-th of the page's lines, unescaped, to the text it is given
  /// (empty each time): a line built in place, with no text of its own.
  using LineWriter = std::function<void(std::size_t, std::string&)>;

  /// The page titled `title` over `count` lines that `line` gives.
  ListPageStream(std::string_view title, std::size_t count, LineSource line);
  /// The page titled `title` over `count` lines that `write` writes.
  ListPageStream(std::string_view title, std::size_t count, LineWriter write);

  /// Appends the next pieces of the page to `out` until it holds at least
  /// `bytes` bytes or the page is complete; false once nothing is left.
  bool next(std::string& out, std::size_t bytes);

 private:
  std::string title_;
  std::size_t count_;
  LineWriter write_;
  std::string line_;  ///< the line being escaped into the page, its room kept
  std::size_t next_line_ = 0;
  bool head_sent_ = false;
  bool tail_sent_ = false;
};

}  // namespace quillmere::web
