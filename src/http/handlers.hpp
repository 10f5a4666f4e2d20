// The route table and what answers each route: the HTTP side of every page.
// The pages themselves are built in web/; here they are guarded, read and sent.
// A new route is a row in `app` and a handler declared below, defined in
// handlers.cpp; tests/http/handlers_test.cpp checks the table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "http/beast.hpp"
#include "http/route_table.hpp"
#include "http/services.hpp"
#include "web/site.hpp"

namespace quillmere::http {

/// One request whose header has been read, and what answering it may use.
struct Exchange {
  Stream& stream;
  beast::flat_buffer& buffer;  ///< bytes read past the header
  RequestParser& parser;       ///< holds the header; reads the body, if any
  const web::Site& site;
  Services& services;
  const std::string& client;  ///< the peer's address
  bool keep_alive;            ///< whether the connection may serve another request
};

using Handler = asio::awaitable<SentSummary> (*)(Exchange&);

/// GET /: the upload form page.
asio::awaitable<SentSummary> serve_index_page(Exchange& exchange);
/// GET /uploads/...: a stored file.
asio::awaitable<SentSummary> serve_stored_file(Exchange& exchange);
/// POST /upload: reads the form's files, stores them, answers the report page.
asio::awaitable<SentSummary> receive_upload_form(Exchange& exchange);
/// GET /report: the folder inventory page.
asio::awaitable<SentSummary> serve_inventory(Exchange& exchange);

/// The route table, in the order its routes are added.
inline const std::array<Route<Handler>, 4> app{{
    {"GET", "/", false, &serve_index_page},
    {"GET", "/uploads/", true, &serve_stored_file},
    {"POST", "/upload", false, &receive_upload_form},
    {"GET", "/report", false, &serve_inventory},
}};

/// Checks the Host, routes the request and answers it.
asio::awaitable<SentSummary> handle_request(Exchange exchange);

}  // namespace quillmere::http
