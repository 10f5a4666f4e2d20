// One coroutine per connection: wait for a request, read its header, hand it
// to the handlers, and close gracefully when the connection is done.
#include "http/session.hpp"

#include <boost/beast/http/read.hpp>

#include "http/access_line.hpp"
#include "http/handlers.hpp"
#include "http/responses.hpp"
#include "http/sending.hpp"

namespace quillmere::http {
namespace {

// A request header must arrive whole within this time of its first byte.
constexpr auto header_timeout = std::chrono::seconds(30);
// A kept-alive connection with no new request is closed after this time.
constexpr auto idle_timeout = std::chrono::seconds(15);
// Request headers beyond this size are refused with 431.
constexpr std::uint32_t header_limit_bytes = 16 * 1024;
// The most the read buffer holds: a request header, and in a chunked body one
// chunk-size line or the trailer, which Beast keeps whole until its end has
// arrived. The cap is what refuses such a line that never ends; bodies of
// known length are read past this buffer.
constexpr std::size_t read_buffer_bytes = 2 * header_limit_bytes;

// How long, and how much, a closing connection keeps reading what the client
// still sends.
constexpr auto linger_timeout = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = 8 * 1024 * 1024;

// Empty lines before a request line are skipped, as HTTP asks of a server
// (some clients send one after a request body), but only this many bytes of
// them: more are no request and get the 400 of any malformed one.
constexpr std::size_t max_empty_line_bytes = 8;

// Drops whole empty lines (CRLF or a bare LF) from the front of `buffer`, at
// most `budget` bytes of them; returns how many bytes were dropped.
std::size_t skip_empty_lines(beast::flat_buffer& buffer, std::size_t budget) {
  std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
  std::size_t n = 0;
  for (;;) {
    std::string_view rest = data.substr(n);
    std::size_t line = rest.starts_with('\n') ? 1 : rest.starts_with("\r\n") ? 2 : 0;
    if (line == 0 || n + line > budget) break;
    n += line;
  }
  buffer.consume(n);
  return n;
}

// Waits for the first byte of the next request line; false when none comes.
asio::awaitable<bool> await_request(Stream& stream, SessionState& state,
                                    beast::flat_buffer& buffer) {
  state.idle = true;
  std::size_t skipped = 0;
  for (;;) {
    if (state.stopping) co_return false;
    skipped += skip_empty_lines(buffer, max_empty_line_bytes - skipped);
    // A lone CR may be the start of one more empty line.
    const bool maybe_empty_line = buffer.size() == 1 &&
                                  *static_cast<const char*>(buffer.data().data()) == '\r' &&
                                  skipped + 2 <= max_empty_line_bytes;
    if (buffer.size() > 0 && !maybe_empty_line) co_return true;
    stream.expires_after(idle_timeout);
    // The buffer may still hold a lone CR; it never grows past its cap.
    auto [ec, n] = co_await stream.async_read_some(
        buffer.prepare(read_buffer_bytes - buffer.size()), use_tuple);
    buffer.commit(n);
    if (ec || n == 0) co_return false;
  }
}

void log_sent(logger::AccessLog& access, const Request& request, const std::string& client,
              const SentSummary& sent, std::chrono::steady_clock::time_point start) {
  access.write(access_line({client, request.method_string(), request.target(), request.version(),
                            sent.status, sent.client_left, sent.bytes,
                            std::chrono::steady_clock::now() - start}));
}

// A header that is too large or malformed is answered, logged and the
// connection closed: what follows it cannot be told apart from a new request.
asio::awaitable<void> refuse_header(Stream& stream, logger::AccessLog& access,
                                    const std::string& client, RequestParser& parser,
                                    boost::system::error_code ec,
                                    std::chrono::steady_clock::time_point start) {
  const bhttp::status status = ec == bhttp::error::header_limit
                                   ? bhttp::status::request_header_fields_too_large
                                   : bhttp::status::bad_request;
  Request none;
  SentSummary sent = co_await send_response(stream, stock_reply(status, none, false));
  // Whatever of the request line was read before the fault is shown.
  log_sent(access, parser.get(), client, sent, start);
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

asio::awaitable<void> run_session(Stream& stream, upload::Services& services, SessionState& state) {
  std::string client;
  {
    boost::system::error_code ec;
    client = stream.socket().remote_endpoint(ec).address().to_string();
    // A stored file's header and its first bytes go out in separate writes;
    // with Nagle's rule the second would wait for the client's delayed ACK.
    stream.socket().set_option(asio::ip::tcp::no_delay(true), ec);
  }
  beast::flat_buffer buffer(read_buffer_bytes);

  while (co_await await_request(stream, state, buffer)) {
    RequestParser parser;
    parser.header_limit(header_limit_bytes);
    parser.body_limit(boost::none);  // uploads have no size limit of their own
    stream.expires_after(header_timeout);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
    auto start = std::chrono::steady_clock::now();
    if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream ||
        ec == bhttp::error::partial_message || ec == asio::error::eof) {
      break;
    }
    if (ec) {
      co_await refuse_header(stream, services.access, client, parser, ec, start);
      break;
    }
    stream.expires_never();
    // From here on a stop lets this request finish rather than cutting it off.
    state.idle = false;
    if (state.stopping) break;
    SentSummary sent =
        co_await handle_request({stream, buffer, parser, services, client, !state.stopping});
    log_sent(services.access, parser.get(), client, sent, start);
    if (!sent.keep_alive || state.stopping) break;
  }
  co_await close_gracefully(stream, buffer);
}

}  // namespace quillmere::http
