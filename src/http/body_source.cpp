/*
 * Hands out a request body piece by piece, choosing one of two ways by whether the parser saw
 * chunked framing. A body of known length bypasses the parser and is tracked by a countdown of
 * remaining bytes. A chunked one goes through the parser, which then decides when it is done.
 */
#include "http/body_source.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

namespace quillmere::http {
namespace {

// A body that sends nothing for this long is abandoned.
constexpr auto body_idle_timeout = std::chrono::seconds(60);

}  // namespace

BodySource::BodySource(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser)
    : stream_(stream), buffer_(buffer), parser_(parser), chunked_(parser.chunked()) {
  if (!chunked_ && !parser.is_done()) remaining_ = parser.content_length().value_or(0);
}

bool BodySource::done() const {
  return chunked_ ? parser_.is_done() : remaining_ == 0;
}

asio::awaitable<BodyRead> BodySource::read(char* at, std::size_t room) {
  if (done() || room == 0) co_return BodyRead{};
  // Not a conditional expression: g++ 12 frees its temporary twice in co_await.
  if (chunked_) co_return co_await read_chunked(at, room);
  co_return co_await read_sized(at, room);
}

asio::awaitable<BodyRead> BodySource::read_sized(char* at, std::size_t room) {
  // Never past the body: what follows it is the next request's.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining_));
  // Buffered bytes are returned alone, without waiting on the socket, so a read may fill less than
  // the room given.
  if (buffer_.size() > 0) {
    const std::size_t n = asio::buffer_copy(asio::buffer(at, want), buffer_.data());
    buffer_.consume(n);
    remaining_ -= n;
    co_return BodyRead{n, {}};
  }
  stream_.expires_after(body_idle_timeout);
  auto [ec, n] = co_await stream_.async_read_some(asio::buffer(at, want), use_tuple);
  stream_.expires_never();
  remaining_ -= n;
  co_return BodyRead{n, ec};
}

asio::awaitable<BodyRead> BodySource::read_chunked(char* at, std::size_t room) {
  auto& body = parser_.get().body();
  body.data = at;
  body.size = room;
  body.more = true;
  stream_.expires_after(body_idle_timeout);
  auto [ec, n] = co_await bhttp::async_read_some(stream_, buffer_, parser_, use_tuple);
  stream_.expires_never();
  // This error only says the caller's room is full, so the body can continue with the next read.
  if (ec == bhttp::error::need_buffer) ec = {};
  // The parser lowers body.size as it writes: room 100 with 30 left means 70 bytes.
  co_return BodyRead{room - body.size, ec};
}

}  // namespace quillmere::http
