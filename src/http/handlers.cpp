// The writing half of each route: what request_plan decided is sent, after
// whatever work it asks for (opening a stored file, listing the folder,
// reading and storing the upload).
#include "http/handlers.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include <new>

#include "http/failure.hpp"
#include "http/file_response.hpp"
#include "http/request_plan.hpp"
#include "http/responses.hpp"
#include "http/sending.hpp"
#include "http/stored_file_answer.hpp"
#include "http/upload_receiver.hpp"
#include "web/inventory.hpp"
#include "web/stored_file.hpp"
#include "web/upload_report.hpp"

namespace quillmere::http {
namespace {

// A HEAD request's page is counted in pieces of this size, none of them kept.
constexpr std::size_t page_count_bytes = 64 * 1024;

asio::awaitable<SentSummary> serve_stored_file(Exchange& exchange, const ServeStoredFile& plan) {
  const Request& request = exchange.parser.get();
  // Opened on the serving thread: a few system calls on what the page cache
  // nearly always holds. Handing the open to the blocking pool and back wakes
  // two sleeping threads per request: on one connection a request then took
  // 0.77 ms instead of 32 us, and at 64 connections the rate halved.
  std::error_code ec;
  std::optional<web::StoredFile> stored =
      web::open_stored_file(exchange.services.site, plan.target, ec);
  if (!stored) {
    // Only a file that is not there is not found: one that could not be
    // opened for want of a descriptor, memory or a working disk may well be.
    if (ec) {
      exchange.services.errors.write_line(
          "quillmere: a stored file could not be opened: " + ec.message() + "\n");
    }
    exchange.answering = true;
    co_return co_await send_response(
        exchange.stream, stock_reply(no_stored_file_status(ec), request, exchange.keep_alive));
  }
  const platform::OpenFileInfo& info = stored->info;
  FileAnswer answer = stored_file_answer(
      request, {{info.size, info.inode, info.mtime_ns}, stored->relative}, exchange.keep_alive);
  exchange.answering = true;
  co_return co_await send_file_answer(exchange.stream, answer, stored->file.fd());
}

asio::awaitable<SentSummary> serve_inventory(Exchange& exchange) {
  // Listing the folder and sizing every entry is file-system work; every
  // failure comes before the first byte of the page is sent.
  std::optional<web::Inventory> inventory;
  bool out_of_resources = false;
  try {
    inventory = co_await exchange.services.work.run([&site = exchange.services.site] {
      return std::optional<web::Inventory>(std::in_place, site);
    });
  } catch (const std::exception& e) {
    out_of_resources = is_out_of_resources(std::current_exception());
    exchange.services.errors.write_line(std::string("quillmere: folder inventory failed: ") +
                                        e.what() + "\n");
  }
  const Request& request = exchange.parser.get();
  if (!inventory) {
    // Out of descriptors or memory the server may answer again soon; a
    // folder it cannot read it may not.
    const bhttp::status status = out_of_resources ? bhttp::status::service_unavailable
                                                  : bhttp::status::internal_server_error;
    exchange.answering = true;
    co_return co_await send_response(exchange.stream,
                                     stock_reply(status, request, exchange.keep_alive));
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
    exchange.answering = true;
    co_return co_await send_response(exchange.stream, std::move(res));
  }
  exchange.answering = true;
  co_return co_await send_page_stream(exchange.stream, page, request, exchange.keep_alive);
}

asio::awaitable<SentSummary> receive_upload_form(Exchange& exchange, const ReadUpload& plan) {
  const Request& request = exchange.parser.get();
  if (plan.send_continue) {
    bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, request.version()};
    auto [ec, n] = co_await bhttp::async_write(exchange.stream, go_on, use_tuple);
    if (ec) co_return SentSummary{100, n, false};
  }

  upload::IncomingUpload incoming(exchange.services, co_await asio::this_coro::executor,
                                  plan.boundary);
  ReceivedUpload received =
      co_await receive_upload(exchange.stream, exchange.buffer, exchange.parser, incoming);
  if (received.refusal) {
    // The staged files go on the lane. The upload's destructors would remove
    // them too, as they must when a failure skips this, but on this thread,
    // waiting for the disk while its other connections wait.
    co_await incoming.abort();
    if (received.client_gone) {
      // No answer can reach this client; the console says why it got none.
      exchange.services.errors.write_line("quillmere: upload from " + exchange.client +
                                          " got no answer: the client left mid-body (" +
                                          received.cause.message() + ")\n");
      SentSummary none;
      none.keep_alive = false;
      none.client_left = true;
      co_return none;
    }
    exchange.answering = true;
    co_return co_await send_response(
        exchange.stream, stock_reply(*received.refusal, request, false, received.refusal_text));
  }
  // The page is built while it is sent, so that its size never has to be held.
  const upload::UploadRequest upload_request{exchange.client};
  const web::UploadReport upload_report = co_await incoming.commit(upload_request);
  web::ListPageStream page = web::upload_report_page(upload_report);
  exchange.answering = true;
  co_return co_await send_page_stream(exchange.stream, page, request, exchange.keep_alive);
}

}  // namespace

asio::awaitable<SentSummary> handle_request(Exchange exchange) {
  Plan plan = plan_request(exchange.parser.get(), announces_body(exchange.parser),
                           exchange.services.site, exchange.keep_alive);
  exchange.keep_alive = plan.keep_alive;
  SentSummary sent;
  std::exception_ptr failure;
  try {
    if (auto* reply = std::get_if<TextResponse>(&plan.action)) {
      exchange.answering = true;
      sent = co_await send_response(exchange.stream, std::move(*reply));
    } else if (auto* fixed = std::get_if<SendFixedPage>(&plan.action)) {
      exchange.answering = true;
      sent = co_await send_fixed_page(exchange.stream, fixed->page, exchange.parser.get(),
                                      exchange.keep_alive);
    } else if (auto* stored = std::get_if<ServeStoredFile>(&plan.action)) {
      sent = co_await serve_stored_file(exchange, *stored);
    } else if (std::holds_alternative<ServeInventory>(plan.action)) {
      sent = co_await serve_inventory(exchange);
    } else {
      sent = co_await receive_upload_form(exchange, std::get<ReadUpload>(plan.action));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A thread, memory or a descriptor ran out before any answer went: the
    // client is told to come back later, and the server goes on. Anything
    // else, or a failure mid-answer, ends the connection.
    if (exchange.answering || !is_out_of_resources(failure)) std::rethrow_exception(failure);
    try {
      exchange.services.errors.write_line("quillmere: a request got 503: " + failure_text(failure) +
                                          "\n");
    } catch (const std::bad_alloc&) {
      // Memory is what ran out, and the line could not be made either: the
      // answer matters more.
    }
    co_return co_await send_response(
        exchange.stream,
        stock_reply(bhttp::status::service_unavailable, exchange.parser.get(), false));
  }
  if (!exchange.keep_alive) sent.keep_alive = false;
  co_return sent;
}

}  // namespace quillmere::http
