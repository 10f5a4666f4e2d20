#include "text/header_params.hpp"

#include <algorithm>

#include "text/ascii.hpp"

namespace quillmere::text {
namespace {

bool is_space(char c) {
  return http_whitespace.find(c) != std::string_view::npos;
}

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// A quoted value ends at the next double quote.
bool read_param_value(std::string_view s, std::size_t& i, bool quoted_pairs, std::string& out) {
  if (i < s.size() && s[i] == '"') {
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] == '"') {
        i = j + 1;
        return true;
      }
      if (quoted_pairs && s[j] == '\\' && j + 1 < s.size()) ++j;
      out += s[j];
    }
    return false;
  }
  const std::size_t end = std::min(s.find_first_of(" \t;\"", i), s.size());
  if (end == i) return false;
  out.assign(s.substr(i, end - i));
  i = end;
  return true;
}

}  // namespace

bool is_token_char(char c) {
  if (is_digit(c) || is_letter(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::optional<std::vector<HeaderParam>> parse_header_params(std::string_view s, bool quoted_pairs) {
  std::vector<HeaderParam> params;
  std::size_t i = 0;
  for (;;) {
    i = skip_space(s, i);
    if (i == s.size()) return params;
    if (s[i] != ';') return std::nullopt;
    i = skip_space(s, i + 1);
    if (i == s.size()) return params;
    std::size_t name_end = i;
    while (name_end < s.size() && is_token_char(s[name_end])) ++name_end;
    if (name_end == i) return std::nullopt;
    HeaderParam param{s.substr(i, name_end - i), {}};
    i = skip_space(s, name_end);
    if (i == s.size() || s[i] != '=') return std::nullopt;
    i = skip_space(s, i + 1);
    if (!read_param_value(s, i, quoted_pairs, param.value)) return std::nullopt;
    params.push_back(std::move(param));
  }
}

}  // namespace quillmere::text
