#include "upload/multipart_parser.hpp"

#include <algorithm>
#include <vector>

#include "text/ascii.hpp"
#include "text/find_bytes.hpp"
#include "text/header_params.hpp"
#include "text/utf8.hpp"

namespace quillmere::upload {
namespace {

bool is_space(char c) {
  return text::http_whitespace.find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  return text::trim(s, text::http_whitespace);
}

// Clients that do not send UTF-8 send their legacy code page, Latin-1 being
// the common one; every byte string is valid Latin-1, so the result is UTF-8.
std::string as_utf8(std::string_view s) {
  return text::is_utf8(s) ? std::string(s) : text::latin1_to_utf8(s);
}

// Browsers write a quote, CR and LF in a file name as "%22", "%0D" and "%0A"
// (and nothing else as a percent escape), so exactly those three are undone;
// any other "%" is the name's own.
std::string undo_form_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::string_view rest = s.substr(i, 3);
    if (rest == "%22" || rest == "%0D" || rest == "%0A") {
      out += rest == "%22" ? '"' : rest == "%0D" ? '\r' : '\n';
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* read_disposition(std::string_view value, PartHeader& out) {
  const std::size_t semi = std::min(value.find(';'), value.size());
  if (!text::iequals(trim(value.substr(0, semi)), "form-data")) return "part is not form-data";
  const auto params = text::parse_header_params(value.substr(semi), false);
  if (!params) return "malformed Content-Disposition";
  bool has_name = false;
  for (const text::HeaderParam& param : *params) {
    // Two names or two file names would let readers disagree about the part.
    if (text::iequals(param.name, "name")) {
      if (has_name) return "repeated name parameter";
      has_name = true;
      out.name = as_utf8(param.value);
    } else if (text::iequals(param.name, "filename")) {
      if (out.has_filename) return "repeated filename parameter";
      out.has_filename = true;
      out.filename = as_utf8(undo_form_escapes(param.value));
    }
  }
  return has_name ? nullptr : "part has no name";
}

// Separate searches, because find_first_of tests its set once per character.
// A NUL is left to the storing rules, which fail just that part.
bool has_line_break(std::string_view line) {
  constexpr auto npos = std::string_view::npos;
  return line.find('\r') != npos || line.find('\n') != npos;
}

// `lines` is the header block without its final empty line, CRLF separated.
const char* read_part_headers(std::string_view lines, PartHeader& out) {
  out = PartHeader{};
  bool has_disposition = false;
  while (!lines.empty()) {
    const std::size_t eol = std::min(lines.find("\r\n"), lines.size());
    const std::string_view line = lines.substr(0, eol);
    lines.remove_prefix(std::min(eol + 2, lines.size()));
    if (has_line_break(line)) return "line break inside a part header";
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return "part header without colon";
    const std::string_view name = line.substr(0, colon);
    // This also refuses folded lines, which start with a space.
    if (name.empty() || !std::all_of(name.begin(), name.end(), text::is_token_char)) {
      return "invalid part header name";
    }
    if (!text::iequals(name, "content-disposition")) continue;
    if (has_disposition) return "repeated Content-Disposition";
    has_disposition = true;
    if (const char* error = read_disposition(trim(line.substr(colon + 1)), out)) return error;
  }
  return has_disposition ? nullptr : "part without Content-Disposition";
}

}  // namespace

MultipartParser::MultipartParser(std::string_view boundary)
    : delimiter_("\r\n--" + std::string(boundary)) {
  header_buffer_.reserve(header_buffer_limit);
}

MultipartParser::Step MultipartParser::parse(std::string_view input) {
  std::size_t used = 0;
  for (;;) {
    const std::string_view rest = input.substr(used);
    const std::string_view dash_boundary = std::string_view(delimiter_).substr(2);
    switch (state_) {
      case State::done:
        return {Status::done, input.size(), {}};
      case State::bad:
        return {Status::bad, input.size(), {}};
      case State::start:
        if (rest.starts_with(dash_boundary)) {
          used += dash_boundary.size();
          state_ = State::delimiter_line;
        } else if (dash_boundary.starts_with(rest)) {
          return {Status::need_more, used, {}};
        } else {
          state_ = State::preamble;
        }
        break;
      case State::preamble: {
        const std::size_t at = text::find_bytes(rest, delimiter_);
        if (at == std::string_view::npos) {
          return {Status::need_more, input.size() - delimiter_tail(rest), {}};
        }
        used += at + delimiter_.size();
        state_ = State::delimiter_line;
        break;
      }
      case State::delimiter_line:
      case State::padding: {
        if (rest.empty()) return {Status::need_more, used, {}};
        const char c = rest.front();
        ++used;
        if (c == '-' && state_ == State::delimiter_line) {
          state_ = State::closing_dash;
        } else if (is_space(c)) {
          state_ = State::padding;
        } else if (c == '\r') {
          state_ = State::delimiter_lf;
        } else {
          return fail("delimiter not followed by CRLF", input);
        }
        break;
      }
      case State::delimiter_lf:
        if (rest.empty()) return {Status::need_more, used, {}};
        if (rest.front() != '\n') return fail("delimiter line without LF", input);
        ++used;
        header_buffer_.assign("\r\n");
        state_ = State::headers;
        if (in_part_) {
          in_part_ = false;
          return {Status::part_end, used, {}};
        }
        break;
      case State::closing_dash:
        if (rest.empty()) return {Status::need_more, used, {}};
        if (rest.front() != '-') return fail("delimiter not followed by CRLF", input);
        state_ = State::done;
        if (!in_part_) return {Status::done, input.size(), {}};
        in_part_ = false;
        return {Status::part_end, used + 1, {}};
      case State::headers:
        return read_headers(input, used);
      case State::content: {
        const std::size_t at = text::find_bytes(rest, delimiter_);
        if (at != 0) return content_step(rest, used, at);
        used += delimiter_.size();
        state_ = State::delimiter_line;
        break;
      }
    }
  }
}

MultipartParser::Step MultipartParser::fail(const char* why, std::string_view input) {
  state_ = State::bad;
  error_ = why;
  return {Status::bad, input.size(), {}};
}

MultipartParser::Step MultipartParser::read_headers(std::string_view input, std::size_t used) {
  const std::string_view rest = input.substr(used);
  const std::size_t old_size = header_buffer_.size();
  const std::size_t take = std::min(rest.size(), header_buffer_limit - old_size);
  header_buffer_.append(rest.substr(0, take));
  // The terminator may straddle the previous input: look back three bytes.
  const std::size_t at = header_buffer_.find("\r\n\r\n", old_size < 3 ? 0 : old_size - 3);
  if (at == std::string::npos) {
    if (header_buffer_.size() == header_buffer_limit) return fail("part headers too long", input);
    return {Status::need_more, used + take, {}};
  }
  const std::string_view lines =
      at == 0 ? std::string_view() : std::string_view(header_buffer_).substr(2, at - 2);
  if (const char* error = read_part_headers(lines, header_)) return fail(error, input);
  state_ = State::content;
  in_part_ = true;
  return {Status::part_begin, used + (at + 4 - old_size), {}};
}

// `at` is where the next delimiter starts in `rest`, npos when it holds none.
MultipartParser::Step MultipartParser::content_step(std::string_view rest, std::size_t used,
                                                    std::size_t at) const {
  const std::size_t size = at != std::string_view::npos ? at : rest.size() - delimiter_tail(rest);
  if (size == 0) return {Status::need_more, used, {}};
  return {Status::part_data, used + size, rest.substr(0, size)};
}

// The length of the longest end of `input` that could begin a delimiter; only
// a CR can start one, so only CRs in the last few bytes are tried.
std::size_t MultipartParser::delimiter_tail(std::string_view input) const {
  const std::size_t window = delimiter_.size() - 1;
  std::size_t from = input.size() > window ? input.size() - window : 0;
  for (std::size_t at = input.find('\r', from); at != std::string_view::npos;
       at = input.find('\r', at + 1)) {
    if (std::string_view(delimiter_).starts_with(input.substr(at))) return input.size() - at;
  }
  return 0;
}

}  // namespace quillmere::upload
