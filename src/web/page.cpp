/*
 * Assembles HTML list pages from a head, one escaped item per line and a fixed tail.
 * render_list_page writes everything in one go, while ListPageStream uses the same helpers and
 * remembers its position between calls, which keeps the two outputs identical.
 */
#include "web/page.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view list_tail = "</ul><p><a href=\"/\">Back to upload</a></p></body></html>";

// Multi-byte UTF-8 passes through intact, because its bytes are all 0x80 or above and match no
// case.
void append_escaped(std::string& out, std::string_view text) {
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
}

void append_head(std::string& out, std::string_view title) {
  out += "<html><body><h2>";
  out += title;  // fixed text chosen by the code, never client input
  out += "</h2><ul>";
}

void append_item(std::string& out, std::string_view line) {
  out += "<li>";
  append_escaped(out, line);
  out += "</li>";
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string render_list_page(std::string_view title, const std::vector<std::string>& lines) {
  std::string out;
  append_head(out, title);
  for (const std::string& line : lines) append_item(out, line);
  out += list_tail;
  return out;
}

ListPageStream::ListPageStream(std::string_view title, std::size_t count, LineSource line)
    : title_(title), count_(count), line_(std::move(line)) {}

// `bytes` is compared with the whole size of `out`, earlier content included, so a caller with a
// finite limit must empty `out` between calls. Items are appended whole, so the last one may
// overshoot the limit.
bool ListPageStream::next(std::string& out, std::size_t bytes) {
  if (tail_sent_) return false;
  if (!head_sent_) {
    append_head(out, title_);
    head_sent_ = true;
  }
  while (next_line_ < count_ && out.size() < bytes) append_item(out, line_(next_line_++));
  // When the items have filled `out`, the tail waits for the next call. The call that appends it
  // still returns true, so the final piece is not lost; the one after returns false.
  if (next_line_ == count_ && out.size() < bytes) {
    out += list_tail;
    tail_sent_ = true;
  }
  return true;
}

}  // namespace quillmere::web
