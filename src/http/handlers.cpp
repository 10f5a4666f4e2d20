// Each request's header is checked (Host, then route, then for uploads the
// origin and the media type) before anything decides whether and how its
// body is read.
#include "http/handlers.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include "http/access_log.hpp"
#include "http/file_response.hpp"
#include "http/framing.hpp"
#include "http/guards.hpp"
#include "http/multipart_parser.hpp"
#include "http/responses.hpp"
#include "http/upload_receiver.hpp"
#include "log/error_stream.hpp"
#include "web/index_page.hpp"
#include "web/inventory.hpp"
#include "web/upload_report.hpp"

namespace quillmere::http {
namespace {

// A HEAD request's page is counted in pieces of this size, none of them kept.
constexpr std::size_t page_count_bytes = 64 * 1024;

bool has_body(const RequestParser& parser) {
  return parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
}

// Every Transfer-Encoding field's values, joined as one list.
std::string transfer_codings(const Request& request) {
  std::string codings;
  auto [it, end] = request.equal_range(bhttp::field::transfer_encoding);
  for (; it != end; ++it) {
    if (!codings.empty()) codings += ", ";
    codings += it->value();
  }
  return codings;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

asio::awaitable<SentSummary> refuse(Exchange& exchange, bhttp::status status,
                                    std::string_view text = {}) {
  co_return co_await send_response(exchange.stream,
                                   stock_reply(status, exchange.parser.get(), false, text));
}

asio::awaitable<SentSummary> send_page(Exchange& exchange, std::string page) {
  TextResponse res = html_reply(std::move(page), exchange.parser.get(), exchange.keep_alive);
  co_return co_await send_response(exchange.stream, std::move(res));
}

}  // namespace

asio::awaitable<SentSummary> serve_index_page(Exchange& exchange) {
  co_return co_await send_page(exchange, web::serve_index(exchange.site));
}

asio::awaitable<SentSummary> serve_stored_file(Exchange& exchange) {
  co_return co_await send_stored_file(exchange.stream, exchange.parser.get(), exchange.site,
                                      exchange.keep_alive);
}

// The folder is read whole before the first byte, so that any failure is a
// 500 rather than a partial page; the page is built while it is sent, so that
// a client that takes it slowly holds only the names and sizes.
asio::awaitable<SentSummary> serve_inventory(Exchange& exchange) {
  // Listing the folder and sizing every entry is file-system work.
  std::optional<web::Inventory> inventory;
  try {
    inventory = co_await exchange.services.work.run(
        [&site = exchange.site] { return std::optional<web::Inventory>(std::in_place, site); });
  } catch (const std::exception& e) {
    logger::write_error_line(std::string("quillmere: folder inventory failed: ") + e.what() + "\n");
  }
  const Request& request = exchange.parser.get();
  if (!inventory) {
    TextResponse res =
        stock_reply(bhttp::status::internal_server_error, request, exchange.keep_alive);
    co_return co_await send_response(exchange.stream, std::move(res));
  }
  web::ListPageStream page = web::inventory_page(*inventory);
  if (request.method() == bhttp::verb::head) {
    // The length a GET would be sent with, counted without holding the page.
    std::uint64_t length = 0;
    for (std::string piece; page.next(piece, page_count_bytes); piece.clear()) {
      length += piece.size();
    }
    TextResponse res = html_reply(std::string(), request, exchange.keep_alive);
    res.content_length(length);
    co_return co_await send_response(exchange.stream, std::move(res));
  }
  co_return co_await send_page_stream(exchange.stream, page, request, exchange.keep_alive);
}

asio::awaitable<SentSummary> receive_upload_form(Exchange& exchange) {
  const Request& request = exchange.parser.get();
  Verdict origin =
      check_origin(request[bhttp::field::sec_fetch_site],
                   request.count(bhttp::field::sec_fetch_site) > 0, request[bhttp::field::origin],
                   request.count(bhttp::field::origin) > 0, request[bhttp::field::host]);
  if (origin != Verdict::pass) co_return co_await refuse(exchange, bhttp::status::forbidden);
  std::optional<std::string> boundary = form_boundary(request[bhttp::field::content_type]);
  if (!boundary) co_return co_await refuse(exchange, bhttp::status::bad_request);

  if (wants_continue(request[bhttp::field::expect], request.version())) {
    bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, request.version()};
    auto [ec, n] = co_await bhttp::async_write(exchange.stream, go_on, use_tuple);
    if (ec) co_return SentSummary{100, n, false};
  }

  upload::Upload upload(exchange.site, exchange.services.uploads,
                        co_await asio::this_coro::executor);
  ReceivedUpload received =
      co_await receive_upload(exchange.stream, exchange.buffer, exchange.parser, *boundary, upload);
  if (received.refusal != bhttp::status::ok) {
    co_await upload.abort();
    if (received.client_gone) {
      // No answer can reach this client; the console says why it got none.
      logger::write_error_line("quillmere: upload from " + exchange.client +
                               " got no answer: the client left mid-body (" +
                               received.cause.message() + ")\n");
      co_return SentSummary{client_left, 0, false};
    }
    co_return co_await refuse(exchange, received.refusal,
                              received.no_files_field ? no_files_field_text : std::string_view());
  }
  // The page is built while it is sent, so that its size never has to be held.
  const upload::UploadRequest upload_request{exchange.client};
  const web::UploadReport report = co_await upload.commit(upload_request);
  web::ListPageStream page = web::report_page(report);
  co_return co_await send_page_stream(exchange.stream, page, exchange.parser.get(),
                                      exchange.keep_alive);
}

asio::awaitable<SentSummary> handle_request(Exchange exchange) {
  const Request& request = exchange.parser.get();
  Verdict host =
      check_host(request[bhttp::field::host], request.count(bhttp::field::host), request.version());
  if (host == Verdict::bad_request) co_return co_await refuse(exchange, bhttp::status::bad_request);
  if (host == Verdict::forbidden) co_return co_await refuse(exchange, bhttp::status::forbidden);
  // A body that cannot be read leaves no telling where the next request
  // starts: these refusals close the connection.
  switch (check_transfer_coding(transfer_codings(request))) {
    case Framing::readable:
      break;
    case Framing::bad_request:
      co_return co_await refuse(exchange, bhttp::status::bad_request);
    case Framing::not_implemented:
      co_return co_await refuse(exchange, bhttp::status::not_implemented);
  }

  RouteMatch<Handler> match = match_route(app, request.method_string(), path_of(request.target()));
  // Only uploads read a body; after any other request with one the
  // connection cannot be reused.
  if (has_body(exchange.parser) && match.handler != &receive_upload_form) {
    exchange.keep_alive = false;
  }
  if (match.handler) {
    SentSummary sent = co_await (*match.handler)(exchange);
    if (!exchange.keep_alive) sent.keep_alive = false;
    co_return sent;
  }
  const bool known_path = !match.allow.empty();
  TextResponse res =
      stock_reply(known_path ? bhttp::status::method_not_allowed : bhttp::status::not_found,
                  request, exchange.keep_alive);
  if (known_path) res.set(bhttp::field::allow, match.allow);
  co_return co_await send_response(exchange.stream, std::move(res));
}

}  // namespace quillmere::http
