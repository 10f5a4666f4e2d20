/*
 * Extracts a multipart form's boundary from a Content-Type value by checking the media type, then
 * the parameters, then the boundary's length and characters; a failure at any step gives nullopt.
 */
#include "http/form_boundary.hpp"

#include <algorithm>

#include "text/ascii.hpp"
#include "text/header_params.hpp"

namespace quillmere::http {
namespace {

/// RFC 2046 caps a boundary at 70 characters.
constexpr std::size_t max_boundary_size = 70;

bool is_bchar(char c) {
  if (text::is_digit(c) || text::is_letter(c)) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

bool is_valid_boundary(std::string_view b) {
  // A space may stand inside the boundary but not end it.
  return !b.empty() && b.size() <= max_boundary_size && b.back() != ' ' &&
         std::all_of(b.begin(), b.end(), is_bchar);
}

}  // namespace

std::optional<std::string> form_boundary(std::string_view content_type) {
  // Without a semicolon find gives npos, which min turns into the full size, so substr(semi) below
  // is empty instead of throwing.
  const std::size_t semi = std::min(content_type.find(';'), content_type.size());
  const std::string_view media_type =
      text::trim(content_type.substr(0, semi), text::http_whitespace);
  if (!text::iequals(media_type, "multipart/form-data")) return std::nullopt;
  const auto params = text::parse_header_params(content_type.substr(semi), true);
  if (!params) return std::nullopt;
  std::optional<std::string> boundary;
  for (const text::HeaderParam& param : *params) {
    if (!text::iequals(param.name, "boundary")) continue;
    // A repeated boundary is refused even when both values agree.
    if (boundary) return std::nullopt;
    boundary = param.value;
  }
  if (!boundary || !is_valid_boundary(*boundary)) return std::nullopt;
  return boundary;
}

}  // namespace quillmere::http
