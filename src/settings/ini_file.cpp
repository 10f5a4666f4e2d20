#include "settings/ini_file.hpp"

#include "text/ascii.hpp"
#include "text/escape.hpp"
#include "text/lines.hpp"
#include "text/utf8.hpp"

namespace quillmere::settings {
namespace {

// The section whose keys fill in for keys another section lacks.
constexpr std::string_view default_section = "DEFAULT";
// Deepest chain of "%(name)s" references a value may follow; it also ends
// reference loops.
constexpr int max_reference_depth = 10;

std::string_view trim_left(std::string_view s) {
  return text::trim_left(s, text::line_whitespace);
}

std::string_view trim(std::string_view s) {
  return text::trim(s, text::line_whitespace);
}

// While in_value is true, the last section has at least one entry, which append_continuation
// relies on when it calls back() on both lists. open_section clears the flag because a fresh
// section has no entries.
struct ParseState {
  std::string_view file_name;
  IniFile file;
  bool in_value = false;       // the last key may still take continuation lines
  std::size_t key_indent = 0;  // indentation of the line that started that key
  int pending_empty = 0;       // empty lines since; kept only if the value goes on
};

[[noreturn]] void fail_at(const ParseState& state, int line, const std::string& what) {
  throw SettingsError(std::string(state.file_name) + " line " + std::to_string(line) + ": " + what);
}

const std::string* find_entry(const IniSection& section, std::string_view key) {
  for (const auto& [name, value] : section.entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

void open_section(ParseState& state, std::string_view text, int line) {
  // The name runs to the last ']', so "[a]b] x" names "a]b" and the text after it is dropped.
  std::string name(text.substr(1, text.rfind(']') - 1));
  if (const IniSection* earlier = find_section(state.file, name)) {
    fail_at(state, line,
            "section [" + name + "] appears twice (first at line " + std::to_string(earlier->line) +
                ")");
  }
  state.file.sections.push_back(IniSection{std::move(name), line, {}, {}});
  state.in_value = false;
}

void add_key(ParseState& state, std::string_view entry, std::size_t indent, int line) {
  if (state.file.sections.empty()) fail_at(state, line, "text before the first section header");
  // Whichever delimiter comes first splits the line: "a:b=c" gives key "a" and value "b=c".
  const std::size_t delimiter = entry.find_first_of("=:");
  if (delimiter == std::string_view::npos) fail_at(state, line, "key line without '=' or ':'");
  std::string key = text::to_lower(trim(entry.substr(0, delimiter)));
  if (key.empty()) {
    fail_at(state, line, std::string("key line with nothing before '") + entry[delimiter] + "'");
  }
  IniSection& section = state.file.sections.back();
  // Keys are compared after lower-casing, so "Port" and "port" in one section clash.
  if (find_entry(section, key) != nullptr) {
    fail_at(state, line, "key \"" + key + "\" appears twice in section [" + section.name + "]");
  }
  // This and the push to entry_lines belong together: key_line uses an entry's index to find its
  // line.
  section.entries.emplace_back(std::move(key), trim(entry.substr(delimiter + 1)));
  section.entry_lines.push_back(line);
  state.in_value = true;
  state.key_indent = indent;
  state.pending_empty = 0;
}

void append_continuation(ParseState& state, std::string_view text) {
  std::string& value = state.file.sections.back().entries.back().second;
  // One line end joins the new text, plus one for each empty line held back: "a", two empty lines
  // and "b" give "a\n\n\nb". Empty lines after the last continuation are not added.
  value.append(static_cast<std::size_t>(state.pending_empty) + 1, '\n');
  value += text;
  state.pending_empty = 0;
}

// "[" then a name then "]"; "[]" names nothing and is no header.
bool is_section_header(std::string_view text) {
  const std::size_t close = text.rfind(']');
  return text.front() == '[' && close != std::string_view::npos && close > 1;
}

// The line classes are tried in this order; the first that fits wins.
void parse_line(ParseState& state, std::string_view raw, int line) {
  const std::string_view text = trim(raw);
  if (text.empty()) {
    if (state.in_value) ++state.pending_empty;
    return;
  }
  // A comment line leaves the state alone, so a value can go on after it.
  if (text.front() == '#' || text.front() == ';') return;
  const std::size_t indent = raw.size() - trim_left(raw).size();
  // This test must come before the header and key tests: below a key at indent 0, an indented
  // "[x]" or "a = b" is text of the value. A line at the key's own indent or less starts something
  // new.
  if (state.in_value && indent > state.key_indent) {
    append_continuation(state, text);
  } else if (is_section_header(text)) {
    open_section(state, text, line);
  } else {
    add_key(state, text, indent, line);
  }
}

const std::string* find_raw(const IniFile& file, const IniSection& section, std::string_view key) {
  if (const std::string* value = find_entry(section, key)) return value;
  const IniSection* fallback = find_section(file, default_section);
  return fallback == nullptr ? nullptr : find_entry(*fallback, key);
}

// Stays the same through nested references, so errors name the key first looked up and its line,
// even when the trouble lies in a value it refers to.
struct Expansion {
  const IniFile& file;
  const IniSection& section;
  std::string_view key;  // the key looked up, for messages
  std::string_view file_name;
};

[[noreturn]] void fail_expansion(const Expansion& how, const std::string& what) {
  const int line = key_line(how.file, how.section, how.key);
  throw SettingsError(std::string(how.file_name) + " line " + std::to_string(line) + ": [" +
                      how.section.name + "] " + std::string(how.key) + ": " + what);
}

// `depth` counts the references followed to reach `raw`.
void expand_into(const Expansion& how, std::string_view raw, int depth, std::string& out) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 1 == raw.size() || raw[i + 1] != '(') {
      fail_expansion(how, "'%' not followed by '%' or '(' (write a percent sign as %%)");
    }
    const std::size_t close = raw.find(")s", i + 2);
    if (close == std::string_view::npos) fail_expansion(how, "'%(' without a closing ')s'");
    const std::string name = text::to_lower(raw.substr(i + 2, close - (i + 2)));
    // The search starts from the original section again, so a DEFAULT value holding "%(host)s"
    // picks up the section's own host if it has one.
    const std::string* value = find_raw(how.file, how.section, name);
    if (value == nullptr) {
      fail_expansion(how, "%(" + text::on_one_line(name) + ")s names no key of [" +
                              how.section.name + "] or [" + std::string(default_section) + "]");
    }
    // The value looked up has depth 0, so ten references can be followed in a chain and an
    // eleventh throws; a key that refers to itself ends here too.
    if (depth == max_reference_depth) {
      fail_expansion(how, "references nested more than " + std::to_string(max_reference_depth) +
                              " levels deep");
    }
    expand_into(how, *value, depth + 1, out);
    // Lands on the 's', which the loop's ++i then passes: for "%(a)s" at i = 0, close is 3, i
    // becomes 4 and reading goes on at 5.
    i = close + 1;
  }
}

}  // namespace

IniFile parse_ini(std::string_view text, std::string_view file_name) {
  ParseState state{file_name, {}};
  int line = 0;
  for (const text::Line& each : text::split_lines(text)) {
    const std::string_view raw = each.text;
    ++line;
    // CR and LF never occur inside a multi-byte sequence, so lines can be
    // checked one by one.
    if (!text::is_utf8(raw)) fail_at(state, line, "text is not valid UTF-8");
    parse_line(state, raw, line);
  }
  return std::move(state.file);
}

const IniSection* find_section(const IniFile& file, std::string_view name) {
  for (const IniSection& section : file.sections) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

// Searches in the same order as find_raw, so the line belongs to the value that lookup used.
int key_line(const IniFile& file, const IniSection& section, std::string_view key) {
  for (const IniSection* in : {&section, find_section(file, default_section)}) {
    if (in == nullptr) continue;
    for (std::size_t i = 0; i < in->entries.size(); ++i) {
      if (in->entries[i].first == key) return in->entry_lines[i];
    }
  }
  return 0;
}

// `key` must be in lower case: parsing stores keys that way and the comparison is exact. A key
// with nothing after its delimiter gives an empty string, not nullopt.
std::optional<std::string> lookup(const IniFile& file, const IniSection& section,
                                  std::string_view key, std::string_view file_name) {
  const std::string* raw = find_raw(file, section, key);
  if (raw == nullptr) return std::nullopt;
  std::string out;
  expand_into(Expansion{file, section, key, file_name}, *raw, 0, out);
  return out;
}

}  // namespace quillmere::settings
