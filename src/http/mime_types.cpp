/*
 * Cuts a file name down to its extension and scans a small constant table for it, falling back to
 * a generic binary type; the returned view points at a string literal, so it outlives the
 * argument.
 */
#include "http/mime_types.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/ascii.hpp"

namespace quillmere::http {
namespace {

/// Extension (lower case) to media type, for the kinds of files people share.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> types = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"wasm", "application/wasm"},
    {"xml", "application/xml"},
    {"csv", "text/csv; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
}};

constexpr std::string_view fallback = "application/octet-stream";

}  // namespace

std::string_view mime_type(std::string_view file_name) {
  // Only the last component counts: "v1.2/readme" has no extension.
  const std::size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  // The last dot decides: "a.tar.gz" gives "gz", and a bare ".html" counts as having the extension
  // "html".
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return fallback;
  // A name ending in a dot leaves an empty extension, which matches no row and so gets the
  // fallback.
  const std::string_view extension = file_name.substr(dot + 1);
  for (const auto& [known, type] : types) {
    // The comparison ignores case on the caller's side, so "PHOTO.JPG" finds the "jpg" row without
    // a lower-case copy.
    if (text::iequals(extension, known)) return type;
  }
  return fallback;
}

}  // namespace quillmere::http
