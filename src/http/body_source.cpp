#include "http/body_source.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

namespace quillmere::http {
namespace {

// A body that sends nothing for this long is abandoned.
constexpr auto body_idle_timeout = std::chrono::seconds(60);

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
  stream_.expires_at(deadline_);
  timer_.expires_after(patience);
  auto [ec, n, quiet] = co_await until_expiry(
      stream_.async_read_some(asio::buffer(at, want), asio::deferred), timer_);
  stream_.expires_never();
  remaining_ -= n;
  if (quiet) co_return BodyRead{0, {}, true};
  co_return BodyRead{n, ec};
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
