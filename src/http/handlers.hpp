// Carrying out a request's plan on its connection: the HTTP side of every
// page. What each request is answered with is decided in request_plan; the
// pages themselves are built in web/; here they are read and sent. A new
// route is a row in `app` (request_plan.hpp), its decision there and its
// writing in handlers.cpp.
#pragma once

#include <string>

#include "http/beast.hpp"
#include "http/sending.hpp"
#include "upload/services.hpp"

namespace quillmere::http {

/// One request whose header has been read, and what answering it may use.
struct Exchange {
  Stream& stream;
  beast::flat_buffer& buffer;  ///< bytes read past the header
  RequestParser& parser;       ///< holds the header; reads the body, if any
  upload::Services& services;  ///< the site and the server's services
  const std::string& client;   ///< the peer's address
  bool keep_alive;             ///< whether the connection may serve another request
  /// Set once the final answer's first byte may have gone: from then on a
  /// failure can only end the connection.
  bool answering = false;
};

/// Plans the request, then answers it as planned.
asio::awaitable<SentSummary> handle_request(Exchange exchange);

}  // namespace quillmere::http
