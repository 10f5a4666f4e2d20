/*
 * Builds a list page from a title and lines, whole or in pieces, out of the same head, item and
 * tail, which keeps both forms byte for byte equal. Lines come in unescaped and are escaped in
 * append_item, while the title goes in as it stands. A stream keeps its place in head_sent_,
 * next_line_ and tail_sent_, so a call to next resumes where the one before stopped.
 */
#include "web/page.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view list_tail = "</ul><p><a href=\"/\">Back to upload</a></p></body></html>";

// What each byte of text becomes in HTML; empty for a byte that stays.
constexpr std::string_view html_replacement(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#x27;";
    default:
      return {};
  }
}

void append_escaped(std::string& out, std::string_view text) {
  // Runs of bytes that stay are copied whole: most names have no byte to escape.
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::string_view replacement = html_replacement(text[at]);
    if (replacement.empty()) continue;
    out.append(text, from, at - from);
    out += replacement;
    // For a&b, the & at index 1 first copies the one byte before it, then adds its replacement and
    // moves from to 2, leaving b for the append after the loop.
    from = at + 1;
  }
  // When the last byte was replaced, from equals the size, which append accepts as an empty rest.
  out.append(text, from);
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
    : ListPageStream(title, count,
                     LineWriter([line = std::move(line)](std::size_t i, std::string& text) {
                       text += line(i);
                     })) {}

ListPageStream::ListPageStream(std::string_view title, std::size_t count, LineWriter write)
    : title_(title), count_(count), write_(std::move(write)) {}

// The limit counts what `out` already holds, so the caller empties it between calls to get a new
// piece. A piece can pass the limit by up to one item, since the size is tested only before each
// line.
bool ListPageStream::next(std::string& out, std::size_t bytes) {
  if (tail_sent_) return false;
  if (!head_sent_) {
    append_head(out, title_);
    head_sent_ = true;
  }
  while (next_line_ < count_ && out.size() < bytes) {
    line_.clear();
    write_(next_line_++, line_);
    append_item(out, line_);
  }
  // The tail waits for a later call when the last line filled the piece. The call that adds it
  // still returns true; the one after returns false.
  if (next_line_ == count_ && out.size() < bytes) {
    out += list_tail;
    tail_sent_ = true;
  }
  return true;
}

}  // namespace quillmere::web
