// The file's bytes go from the page cache to the socket with sendfile, never
// through user memory (on Windows through one small buffer per thread); the
// header goes first, laid out by header_text.
#include "http/file_response.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "http/sending.hpp"
#include "platform/socket.hpp"

namespace quillmere::http {
namespace {

using namespace asio::experimental::awaitable_operators;

// A client that takes nothing from a full socket for this long is dropped.
constexpr auto send_stall_timeout = std::chrono::seconds(60);
// One sendfile call is asked for at most this much, and after each call the
// other connections of the serving thread get their turn: a client that
// reads as fast as the file comes (from the page cache, or a slow disk that
// never lets the socket fill) would otherwise hold the thread for the whole
// file, and GET / on it waited half a second behind a 2 GiB download.
constexpr std::size_t send_step = 4 * 1024 * 1024;

struct Body {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// Streams [first, first + length) of the file; false when the client stalled or left.
asio::awaitable<bool> send_range(Stream& stream, platform::NativeFile file, Body body,
                                 std::uint64_t& sent) {
  auto& socket = stream.socket();
  socket.native_non_blocking(true);
  asio::steady_timer timer(socket.get_executor());
  std::uint64_t offset = body.first;
  const std::uint64_t end = body.first + body.length;
  while (offset < end) {
    std::error_code ec;
    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, send_step));
    std::size_t n = platform::send_file(socket.native_handle(), file, offset, count, ec);
    sent += n;
    if (!ec && n == 0) co_return false;  // the file shrank while being sent
    if (!ec) {
      if (offset < end) co_await asio::post(socket.get_executor(), asio::use_awaitable);
      continue;
    }
    if (ec != std::errc::operation_would_block) co_return false;
    timer.expires_after(send_stall_timeout);
    auto ready = co_await (socket.async_wait(asio::ip::tcp::socket::wait_write, use_tuple) ||
                           timer.async_wait(use_tuple));
    if (ready.index() != 0 || std::get<0>(std::get<0>(ready))) co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<SentSummary> send_file_answer(Stream& stream, const FileAnswer& answer,
                                              platform::NativeFile file) {
  SentSummary sent{answer.header.result_int(), 0, answer.header.keep_alive()};
  const std::string head = header_text(answer.header.base());
  stream.expires_after(send_stall_timeout);
  auto [write_ec, n] = co_await asio::async_write(stream, asio::buffer(head), use_tuple);
  sent.bytes = n;
  if (write_ec) {
    sent.keep_alive = false;
    co_return sent;
  }
  if (answer.length > 0) {
    if (!co_await send_range(stream, file, {answer.first, answer.length}, sent.bytes)) {
      sent.keep_alive = false;
    }
  }
  co_return sent;
}

}  // namespace quillmere::http
