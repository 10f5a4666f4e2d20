// Writing answers to the client, each bounded by a deadline, and what each
// write came to. Building them is responses.hpp's; a stored file's answer is
// sent by file_response.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/beast.hpp"
#include "http/responses.hpp"
#include "web/page.hpp"

namespace quillmere::http {

/// What a handled request came to, for the access line and the connection.
struct SentSummary {
  unsigned status = 200;
  std::uint64_t bytes = 0;  ///< bytes written to the client
  bool keep_alive = true;
  /// No answer was sent: the client left, or went silent, before the request
  /// was complete.
  bool client_left = false;
};

/// The header as it goes on the wire: status line, fields in the order they
/// were set, and the empty line.
std::string header_text(const bhttp::response_header<>& header);

/// Writes a response and says what was sent.
asio::awaitable<SentSummary> send_response(Stream& stream, TextResponse response);

/// Sends a page that stays as it is (html_page_head's header, and to HEAD no
/// body), with status 200.
asio::awaitable<SentSummary> send_fixed_page(Stream& stream, std::string_view page,
                                             const Request& request, bool keep_alive);

/// Sends a page that is built while it is sent, as UTF-8 HTML with status 200:
/// in chunks to HTTP/1.1 clients, and to HTTP/1.0 clients without a length,
/// ended by closing the connection.
asio::awaitable<SentSummary> send_page_stream(Stream& stream, web::ListPageStream& page,
                                              const Request& request, bool keep_alive);

}  // namespace quillmere::http
