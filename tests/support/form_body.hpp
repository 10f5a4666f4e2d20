// multipart/form-data bodies as a browser sends them, and the POST /upload
// requests that carry them: the one place the tests build a form body, from
// whole parts down to a single delimiter for bodies cut short or malformed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test {

/// The boundary of a form post unless a test picks its own.
inline constexpr std::string_view form_boundary = "qm-Fz8W2cXq0vLr";

/// One part of a form: a file of the field "files" unless said otherwise.
struct FormPart {
  std::optional<std::string> filename;  ///< no filename parameter when nullopt (a text field)
  std::string content;
  std::string name = "files";
  /// The part's Content-Type line; none when nullopt.
  std::optional<std::string> type = "application/octet-stream";
};

/// A file of the field "files", typed application/octet-stream.
inline FormPart file_part(std::string filename, std::string content) {
  return {std::move(filename), std::move(content)};
}

/// A file of the field "files" without a Content-Type line, as some clients send it.
inline FormPart untyped_file_part(std::string filename, std::string content) {
  return {std::move(filename), std::move(content), "files", std::nullopt};
}

/// A text field: no filename, no Content-Type.
inline FormPart text_part(std::string name, std::string value) {
  return {std::nullopt, std::move(value), std::move(name), std::nullopt};
}

/// A part as it stands in the body: its header lines, CRLF between them and
/// none after the last, and its content.
struct PartText {
  std::string headers;
  std::string content;
};

/// The header lines of `part`.
inline std::string part_headers(const FormPart& part) {
  std::string headers = "Content-Disposition: form-data; name=\"" + part.name + "\"";
  if (part.filename) headers += "; filename=\"" + *part.filename + "\"";
  if (part.type) headers += "\r\nContent-Type: " + *part.type;
  return headers;
}

/// "--" and the boundary: what opens each part, without its line end.
inline std::string delimiter(std::string_view boundary = form_boundary) {
  return "--" + std::string(boundary);
}

/// The delimiter that ends the body, with its line end.
inline std::string closing_delimiter(std::string_view boundary = form_boundary) {
  return delimiter(boundary) + "--\r\n";
}

/// One part with its delimiter before it and the line end after its content.
inline std::string part_text(const PartText& part, std::string_view boundary = form_boundary) {
  return delimiter(boundary) + "\r\n" + part.headers + "\r\n\r\n" + part.content + "\r\n";
}

inline std::string part_text(const FormPart& part, std::string_view boundary = form_boundary) {
  return part_text(PartText{part_headers(part), part.content}, boundary);
}

/// A body of `parts` given as their text; without the closing delimiter when
/// `closed` is false.
inline std::string multipart_body(const std::vector<PartText>& parts, std::string_view boundary,
                                  bool closed = true) {
  std::string body;
  for (const PartText& part : parts) body += part_text(part, boundary);
  if (closed) body += closing_delimiter(boundary);
  return body;
}

/// A form body holding `parts`; without the closing delimiter when `closed`
/// is false.
inline std::string form_body(const std::vector<FormPart>& parts, bool closed = true,
                             std::string_view boundary = form_boundary) {
  std::string body;
  for (const FormPart& part : parts) body += part_text(part, boundary);
  if (closed) body += closing_delimiter(boundary);
  return body;
}

/// The Content-Type of a form post over `boundary`.
inline std::string form_content_type(std::string_view boundary = form_boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

/// A POST /upload head announcing a form body of `length` bytes, with `extra`
/// (whole header lines) after the framing.
inline std::string form_head(std::size_t length, std::string_view extra = {},
                             std::string_view boundary = form_boundary) {
  return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
         form_content_type(boundary) + "\r\nContent-Length: " + std::to_string(length) + "\r\n" +
         std::string(extra) + "\r\n";
}

/// The whole POST /upload request carrying `parts`.
inline std::string form_post(const std::vector<FormPart>& parts,
                             std::string_view boundary = form_boundary) {
  const std::string body = form_body(parts, true, boundary);
  return form_head(body.size(), {}, boundary) + body;
}

}  // namespace quillmere::test
