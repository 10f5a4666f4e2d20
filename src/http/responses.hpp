// Building fixed answers and pages' answers: short plain-text bodies that
// never echo request text, and handler-built pages as HTML. Writing them to
// the client is sending.hpp's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/beast.hpp"

namespace quillmere::http {

using TextResponse = bhttp::response<bhttp::string_body>;

/// A status answer with a short fixed text, e.g. "404 Not Found", or with
/// `text` (one fixed line, never request text) when given.
TextResponse stock_reply(bhttp::status status, const Request& request, bool keep_alive,
                         std::string_view text = {});

/// What a form post without the field "files" is answered, for scripts that
/// name the field otherwise.
inline constexpr std::string_view no_files_field_text =
    "Bad request: the form has no field \"files\"; send each file as a part of the field "
    "files (with curl: -F files=@path).";

/// A page built by a handler, sent as UTF-8 HTML with status 200. For HEAD the
/// body is left out and its length kept.
TextResponse html_reply(std::string page, const Request& request, bool keep_alive);

/// The header html_reply gives a page of `length` bytes, as it goes on the
/// wire, laid out directly: for a page that is answered again and again as
/// it stands, building and walking a field list cost more than sending it.
/// `keep_alive`: as html_reply's, already joined with the request's own.
std::string html_page_head(std::size_t length, unsigned version, bool keep_alive);

}  // namespace quillmere::http
