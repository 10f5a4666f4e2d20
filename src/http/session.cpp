// One coroutine per connection. Each request's header is read first and
// checked (Host, then route, then for uploads the origin and the media type)
// before anything decides whether and how its body is read.
#include "http/session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "http/access_log.hpp"
#include "http/connections.hpp"
#include "http/file_response.hpp"
#include "http/guards.hpp"
#include "http/multipart_parser.hpp"
#include "http/stock_replies.hpp"
#include "http/upload_receiver.hpp"
#include "web/index_page.hpp"
#include "web/report.hpp"
#include "web/routes.hpp"
#include "web/upload.hpp"

namespace quillmere::http {
namespace {

// Beast reads at most what the buffer has room for; a small buffer caps the
// rate at which a body arrives.
constexpr std::size_t read_buffer_bytes = 256 * 1024;
// A request header must arrive whole within this time of its first byte.
constexpr auto header_timeout = std::chrono::seconds(30);
// A kept-alive connection with no new request is closed after this time.
constexpr auto idle_timeout = std::chrono::seconds(15);
// Request headers beyond this size are refused with 431.
constexpr std::uint32_t header_limit_bytes = 16 * 1024;

// How long, and how much, a closing connection keeps reading what the client
// still sends.
constexpr auto linger_timeout = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = 8 * 1024 * 1024;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

bool has_body(const RequestParser& parser) {
  return parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

asio::awaitable<Reply> refuse(Stream& stream, bhttp::status status, const Request& request) {
  TextResponse res = stock_reply(status, request, false);
  co_return co_await send_response(stream, std::move(res));
}

// The inventory page, or a server error when the folder cannot be read.
TextResponse report_response(const web::Site& site, const Request& request, bool keep) {
  try {
    return html_reply(web::report(site), request, keep);
  } catch (const std::exception&) {
    return stock_reply(bhttp::status::internal_server_error, request, keep);
  }
}

asio::awaitable<Reply> handle_upload(Stream& stream, beast::flat_buffer& buffer,
                                     RequestParser& parser, const web::Site& site,
                                     const std::string& client, bool keep_alive) {
  const Request& request = parser.get();
  Verdict origin =
      check_origin(request[bhttp::field::sec_fetch_site],
                   request.count(bhttp::field::sec_fetch_site) > 0, request[bhttp::field::origin],
                   request.count(bhttp::field::origin) > 0, request[bhttp::field::host]);
  if (origin != Verdict::pass) co_return co_await refuse(stream, bhttp::status::forbidden, request);
  std::optional<std::string> boundary = form_boundary(request[bhttp::field::content_type]);
  if (!boundary) co_return co_await refuse(stream, bhttp::status::bad_request, request);

  if (beast::iequals(request[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, request.version()};
    auto [ec, n] = co_await bhttp::async_write(stream, go_on, use_tuple);
    if (ec) co_return Reply{100, n, false};
  }

  ReceivedUpload received =
      co_await receive_upload(stream, buffer, parser, *boundary, site.target_dir);
  if (received.client_gone) co_return Reply{400, 0, false};
  if (received.refusal != bhttp::status::ok) {
    co_return co_await refuse(stream, received.refusal, request);
  }
  web::UploadRequest upload_request{client};
  std::string page = web::upload(site, upload_request, received.files);
  TextResponse res = html_reply(std::move(page), request, keep_alive);
  co_return co_await send_response(stream, std::move(res));
}

asio::awaitable<Reply> handle_request(Stream& stream, beast::flat_buffer& buffer,
                                      RequestParser& parser, const web::Site& site,
                                      const std::string& client, bool may_keep_alive) {
  const Request& request = parser.get();
  Verdict host =
      check_host(request[bhttp::field::host], request.count(bhttp::field::host), request.version());
  if (host == Verdict::bad_request)
    co_return co_await refuse(stream, bhttp::status::bad_request, request);
  if (host == Verdict::forbidden)
    co_return co_await refuse(stream, bhttp::status::forbidden, request);

  web::RouteMatch match = web::match_route(request.method_string(), path_of(request.target()));
  // Only uploads read a body; after any other request with one the
  // connection cannot be reused.
  const bool keep = may_keep_alive && (!has_body(parser) || match.handler == web::Handler::upload);
  if (match.kind == web::RouteMatch::not_found) {
    TextResponse res = stock_reply(bhttp::status::not_found, request, keep);
    co_return co_await send_response(stream, std::move(res));
  }
  if (match.kind == web::RouteMatch::method_not_allowed) {
    TextResponse res = stock_reply(bhttp::status::method_not_allowed, request, keep);
    res.set(bhttp::field::allow, match.allow);
    co_return co_await send_response(stream, std::move(res));
  }

  Reply reply;
  switch (match.handler) {
    case web::Handler::index: {
      TextResponse res = html_reply(web::serve_index(site), request, keep);
      reply = co_await send_response(stream, std::move(res));
      break;
    }
    case web::Handler::report: {
      TextResponse res = report_response(site, request, keep);
      reply = co_await send_response(stream, std::move(res));
      break;
    }
    case web::Handler::stored_file:
      reply = co_await send_stored_file(stream, request, site, keep);
      break;
    case web::Handler::upload:
      co_return co_await handle_upload(stream, buffer, parser, site, client, keep);
  }
  if (!keep) reply.keep_alive = false;
  co_return reply;
}

// Waits for the first byte of the next request; false when none comes.
asio::awaitable<bool> await_request(Connection& connection, beast::flat_buffer& buffer,
                                    Connections& connections) {
  connection.idle = true;
  if (connections.stopping()) co_return false;
  if (buffer.size() > 0) co_return true;
  connection.stream.expires_after(idle_timeout);
  auto [ec, n] =
      co_await connection.stream.async_read_some(buffer.prepare(read_buffer_bytes), use_tuple);
  buffer.commit(n);
  co_return !ec && n > 0;
}

void log_reply(const Request& request, const std::string& client, const Reply& reply,
               std::chrono::steady_clock::time_point start) {
  log_access({client, request.method_string(), request.target(), request.version(), reply.status,
              reply.bytes, std::chrono::steady_clock::now() - start});
}

// Closing with unread request bytes would reset the connection and could
// destroy the answer before the client reads it, so the sending side is
// closed first and what the client still sends is read and dropped, briefly.
asio::awaitable<void> close_gracefully(Stream& stream, beast::flat_buffer& buffer) {
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.expires_after(linger_timeout);
  for (std::size_t drained = 0; drained < linger_bytes;) {
    buffer.clear();
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(read_buffer_bytes), use_tuple);
    if (ec) break;
    drained += n;
  }
  stream.socket().close(ignored);
}

}  // namespace

asio::awaitable<void> run_session(asio::ip::tcp::socket socket, const web::Site& site,
                                  Connections& connections) {
  auto connection = std::make_shared<Connection>(std::move(socket));
  if (!connections.add(connection)) co_return;
  // Leaves the registry on every path out, an exception's included.
  struct Registration {
    Connections& connections;
    std::shared_ptr<Connection> connection;
    ~Registration() { connections.remove(connection); }
  } registration{connections, connection};
  Stream& stream = connection->stream;
  std::string client;
  {
    boost::system::error_code ec;
    client = stream.socket().remote_endpoint(ec).address().to_string();
  }
  beast::flat_buffer buffer;
  buffer.reserve(read_buffer_bytes);

  while (co_await await_request(*connection, buffer, connections)) {
    RequestParser parser;
    parser.header_limit(header_limit_bytes);
    parser.body_limit(boost::none);  // uploads have no size limit of their own
    stream.expires_after(header_timeout);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
    auto start = std::chrono::steady_clock::now();
    if (ec == bhttp::error::header_limit) {
      Request none;
      co_await refuse(stream, bhttp::status::request_header_fields_too_large, none);
      break;
    }
    if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream ||
        ec == bhttp::error::partial_message || ec == asio::error::eof) {
      break;
    }
    if (ec) {
      Request none;
      co_await refuse(stream, bhttp::status::bad_request, none);
      break;
    }
    stream.expires_never();
    // From here on a stop lets this request finish rather than cutting it off.
    connection->idle = false;
    if (connections.stopping()) break;
    Reply reply =
        co_await handle_request(stream, buffer, parser, site, client, !connections.stopping());
    log_reply(parser.get(), client, reply, start);
    if (!reply.keep_alive || connections.stopping()) break;
  }
  co_await close_gracefully(stream, buffer);
}

}  // namespace quillmere::http
