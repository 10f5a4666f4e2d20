#include "http/body_source.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

#include "platform/socket.hpp"

namespace quillmere::http {
namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

// A body that sends nothing for this long is abandoned.
constexpr auto body_idle_timeout = std::chrono::seconds(60);

// A read waits for this much of a large body at once (a quarter of a receive
// buffer), while at least as much is still to come. Measured with one 1 GiB
// upload from curl: a fifth less CPU and a quarter more speed than waking at
// whatever arrived first (about 90 KiB).
constexpr std::size_t low_water_bytes = 256 * 1024;
// A client that brings less than that within this time is read as it comes
// for the rest of its body, so that the body's silence rule is its own.
constexpr auto low_water_patience = std::chrono::milliseconds(200);

}  // namespace

BodySource::BodySource(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      chunked_(parser.chunked()),
      patience_(stream.get_executor()) {
  if (!chunked_ && !parser.is_done()) remaining_ = parser.content_length().value_or(0);
}

BodySource::~BodySource() {
  clear_low_water();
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
  if (buffer_.size() > 0) {
    const std::size_t n = asio::buffer_copy(asio::buffer(at, want), buffer_.data());
    buffer_.consume(n);
    remaining_ -= n;
    co_return BodyRead{n, {}};
  }
  co_await await_low_water(want);
  stream_.expires_after(body_idle_timeout);
  auto [ec, n] = co_await stream_.async_read_some(asio::buffer(at, want), use_tuple);
  stream_.expires_never();
  remaining_ -= n;
  co_return BodyRead{n, ec};
}

asio::awaitable<void> BodySource::await_low_water(std::size_t want) {
  if (low_water_off_ || remaining_ < low_water_bytes) {
    clear_low_water();
    co_return;
  }
  const std::size_t mark = std::min(want, low_water_bytes);
  if (mark != low_water_) {
    if (!platform::set_receive_low_water(stream_.socket().native_handle(), mark)) {
      low_water_off_ = true;
      co_return;
    }
    low_water_ = mark;
  }
  // Whichever comes first; the read that follows takes what has arrived.
  patience_.expires_after(low_water_patience);
  const auto first = co_await (stream_.socket().async_wait(tcp::socket::wait_read, use_tuple) ||
                               patience_.async_wait(use_tuple));
  if (first.index() == 1) {
    clear_low_water();
    low_water_off_ = true;
  }
}

void BodySource::clear_low_water() {
  if (low_water_ == 1) return;
  platform::set_receive_low_water(stream_.socket().native_handle(), 1);
  low_water_ = 1;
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
