// Each request's header is checked (Host, then route, then for uploads the
// origin and the media type) before anything decides whether and how its
// body is read.
#include "http/handlers.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include <cstdio>

#include "http/access_log.hpp"
#include "http/blocking_work.hpp"
#include "http/file_response.hpp"
#include "http/guards.hpp"
#include "http/multipart_parser.hpp"
#include "http/responses.hpp"
#include "http/upload_receiver.hpp"
#include "platform/console.hpp"
#include "web/index_page.hpp"
#include "web/inventory.hpp"
#include "web/upload.hpp"

namespace quillmere::http {
namespace {

bool has_body(const RequestParser& parser) {
  return parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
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

asio::awaitable<SentSummary> serve_inventory(Exchange& exchange) {
  // Listing the folder and sizing every entry is file-system work.
  std::optional<std::string> page;
  try {
    page = co_await run_blocking([&site = exchange.site] { return web::report(site); });
  } catch (const std::exception& e) {
    platform::write_console(platform::ConsoleStream::err,
                            std::string("quillmere: folder inventory failed: ") + e.what() + "\n");
  }
  if (!page) {
    TextResponse res = stock_reply(bhttp::status::internal_server_error, exchange.parser.get(),
                                   exchange.keep_alive);
    co_return co_await send_response(exchange.stream, std::move(res));
  }
  co_return co_await send_page(exchange, std::move(*page));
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

  if (beast::iequals(request[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, request.version()};
    auto [ec, n] = co_await bhttp::async_write(exchange.stream, go_on, use_tuple);
    if (ec) co_return SentSummary{100, n, false};
  }

  UploadDisk disk(exchange.site.target_dir, co_await asio::this_coro::executor);
  ReceivedUpload received =
      co_await receive_upload(exchange.stream, exchange.buffer, exchange.parser, *boundary, disk);
  if (received.refusal != bhttp::status::ok) {
    // Removing what was staged is disk work too.
    co_await disk.worker.run([&disk] { disk.staging.release(); });
    if (received.client_gone) {
      // No answer can reach this client; the console says why it got none.
      std::fprintf(stderr,
                   "quillmere: upload from %s got no answer: the client left mid-body (%s)\n",
                   exchange.client.c_str(), received.cause.message().c_str());
      co_return SentSummary{client_left, 0, false};
    }
    co_return co_await refuse(exchange, received.refusal,
                              received.no_files_field ? no_files_field_text : std::string_view());
  }
  // Syncing, renaming and logging run on the worker, after the last writes;
  // the page is built while it is sent, so that its size never has to be held.
  web::UploadReport report;
  const web::UploadRequest upload_request{exchange.client};
  co_await disk.worker.run([&] {
    report = web::upload(exchange.site, upload_request, disk.staging.files());
    disk.staging.release();
  });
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
