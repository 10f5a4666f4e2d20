// Page helpers shared by the upload report and the folder inventory.
#pragma once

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

}  // namespace quillmere::web
