// Fixed answers: short plain-text bodies that never echo request text.
#pragma once

#include <string>

#include "http/beast.hpp"
#include "web/page.hpp"

namespace quillmere::http {

using TextResponse = bhttp::response<bhttp::string_body>;

/// A status answer with a short fixed text, e.g. "404 Not Found".
TextResponse stock_reply(bhttp::status status, const Request& request, bool keep_alive);

/// A page built by a handler, sent as UTF-8 HTML with status 200. For HEAD the
/// body is left out and its length kept.
TextResponse html_reply(std::string page, const Request& request, bool keep_alive);

/// Sends a page that is built while it is sent, as UTF-8 HTML with status 200:
/// in chunks to HTTP/1.1 clients, and to HTTP/1.0 clients without a length,
/// ended by closing the connection.
asio::awaitable<SentSummary> send_page_stream(Stream& stream, web::ListPageStream& page,
                                              const Request& request, bool keep_alive);

/// Writes a response and says what was sent.
asio::awaitable<SentSummary> send_response(Stream& stream, TextResponse response);

}  // namespace quillmere::http
