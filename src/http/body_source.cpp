#include "http/body_source.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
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

// How a read given a time limit ended: what it came to, and whether the
// limit cut it short.
struct LimitedRead {
  boost::system::error_code ec;
  std::size_t bytes = 0;
  bool cut_short = false;
};

// Runs `read` (deferred) until it ends or `timer` expires, whichever comes
// first. A read cut short has read nothing, unless it ended in the same
// moment: then what it read is all there, so no byte is ever lost.
template <typename Read>
asio::awaitable<LimitedRead> until_expiry(Read read, asio::steady_timer& timer) {
  auto [order, ec, bytes, timer_ec] =
      co_await asio::experimental::make_parallel_group(std::move(read),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_ec;
  const bool cut_short = order[0] == 1 && ec == asio::error::operation_aborted;
  co_return LimitedRead{ec, bytes, cut_short};
}

}  // namespace

BodySource::BodySource(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      chunked_(parser.chunked()),
      timer_(stream.get_executor()),
      deadline_(std::chrono::steady_clock::now() + body_idle_timeout) {
  if (!chunked_ && !parser.is_done()) remaining_ = parser.content_length().value_or(0);
}

BodySource::~BodySource() {
  clear_low_water();
}

bool BodySource::done() const {
  return chunked_ ? parser_.is_done() : remaining_ == 0;
}

asio::awaitable<BodyRead> BodySource::read(char* at, std::size_t room,
                                           std::chrono::milliseconds patience) {
  if (done() || room == 0) co_return BodyRead{};
  // Not a conditional expression: g++ 12 frees its temporary twice in co_await.
  if (chunked_) co_return co_await read_chunked(at, room, patience);
  co_return co_await read_sized(at, room, patience);
}

asio::awaitable<boost::system::error_code> BodySource::wait() {
  if (buffer_.size() > 0 && !tried_buffer_) co_return boost::system::error_code{};
  // The first bytes after a silence wake it, however few.
  clear_low_water();
  timer_.expires_at(deadline_);
  auto [ec, bytes, cut_short] = co_await until_expiry(
      stream_.socket().async_wait(asio::socket_base::wait_read,
                                  asio::deferred([](boost::system::error_code e) {
                                    return asio::deferred.values(e, std::size_t{0});
                                  })),
      timer_);
  if (cut_short) {
    // As a read that times out does: the connection is given up.
    stream_.close();
    co_return beast::error::timeout;
  }
  tried_buffer_ = false;
  co_return ec;
}

asio::awaitable<BodyRead> BodySource::read_sized(char* at, std::size_t room,
                                                 std::chrono::milliseconds patience) {
  // Never past the body: what follows it is the next request's.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining_));
  if (buffer_.size() > 0) {
    const std::size_t n = asio::buffer_copy(asio::buffer(at, want), buffer_.data());
    buffer_.consume(n);
    remaining_ -= n;
    co_return BodyRead{n, {}};
  }
  deadline_ = std::chrono::steady_clock::now() + body_idle_timeout;
  // Only what has arrived is read while others wait for a buffer, and once
  // the client has not brought the mark's worth in time: then it may well
  // have fallen silent.
  if (patience > std::chrono::milliseconds(0) && !co_await await_low_water(want)) {
    patience = std::chrono::milliseconds(0);
  }
  stream_.expires_at(deadline_);
  timer_.expires_after(patience);
  auto [ec, n, quiet] = co_await until_expiry(
      stream_.async_read_some(asio::buffer(at, want), asio::deferred), timer_);
  stream_.expires_never();
  remaining_ -= n;
  if (quiet) co_return BodyRead{0, {}, true};
  co_return BodyRead{n, ec};
}

asio::awaitable<bool> BodySource::await_low_water(std::size_t want) {
  if (low_water_off_ || remaining_ < low_water_bytes) {
    clear_low_water();
    co_return true;
  }
  const std::size_t mark = std::min(want, low_water_bytes);
  if (mark != low_water_) {
    if (!platform::set_receive_low_water(stream_.socket().native_handle(), mark)) {
      low_water_off_ = true;
      co_return true;
    }
    low_water_ = mark;
  }
  // Whichever comes first; the read that follows takes what has arrived.
  timer_.expires_after(low_water_patience);
  const auto first = co_await (stream_.socket().async_wait(tcp::socket::wait_read, use_tuple) ||
                               timer_.async_wait(use_tuple));
  if (first.index() == 0) co_return true;
  clear_low_water();
  low_water_off_ = true;
  co_return false;
}

void BodySource::clear_low_water() {
  if (low_water_ == 1) return;
  platform::set_receive_low_water(stream_.socket().native_handle(), 1);
  low_water_ = 1;
}

asio::awaitable<BodyRead> BodySource::read_chunked(char* at, std::size_t room,
                                                   std::chrono::milliseconds patience) {
  auto& body = parser_.get().body();
  body.data = at;
  body.size = room;
  body.more = true;
  deadline_ = std::chrono::steady_clock::now() + body_idle_timeout;
  stream_.expires_at(deadline_);
  timer_.expires_after(patience);
  auto [ec, parsed, cut_short] = co_await until_expiry(
      bhttp::async_read_some(stream_, buffer_, parser_, asio::deferred), timer_);
  (void)parsed;
  stream_.expires_never();
  const std::size_t n = room - body.size;
  // Bytes taken before the read went on to wait count; only a read that
  // found none went quiet, and what the buffer holds has been tried.
  if (cut_short && n == 0) {
    tried_buffer_ = true;
    co_return BodyRead{0, {}, true};
  }
  if (cut_short || ec == bhttp::error::need_buffer) ec = {};
  co_return BodyRead{n, ec};
}

}  // namespace quillmere::http
