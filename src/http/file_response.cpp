// The file's bytes go from the page cache to the socket with sendfile, never
// through user memory (on Windows through one small buffer per thread); the
// header goes first, laid out by header_text.
#include "http/file_response.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>

#include "http/file_conditions.hpp"
#include "http/mime_types.hpp"
#include "http/responses.hpp"
#include "platform/send_file.hpp"
#include "web/stored_file.hpp"

namespace quillmere::http {
namespace {

using namespace asio::experimental::awaitable_operators;

// A client that takes nothing from a full socket for this long is dropped.
constexpr auto send_stall_timeout = std::chrono::seconds(60);
// One sendfile call is asked for at most this much. The loop below does not
// yield between calls; it waits only when the socket is full.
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
    if (!ec) continue;
    if (ec != std::errc::operation_would_block) co_return false;
    timer.expires_after(send_stall_timeout);
    auto ready = co_await (socket.async_wait(asio::ip::tcp::socket::wait_write, use_tuple) ||
                           timer.async_wait(use_tuple));
    if (ready.index() != 0 || std::get<0>(std::get<0>(ready))) co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<SentSummary> send_stored_file(Stream& stream, const Request& request,
                                              const web::Site& site, bool keep_alive) {
  // Opened on the serving thread: a few system calls on what the page cache
  // nearly always holds. Handing the open to the blocking pool and back wakes
  // two sleeping threads per request: on one connection a request then took
  // 0.77 ms instead of 32 us, and at 64 connections the rate halved.
  std::optional<web::StoredFile> stored = web::open_stored_file(site, request.target());
  if (!stored) {
    TextResponse not_found = stock_reply(bhttp::status::not_found, request, keep_alive);
    co_return co_await send_response(stream, std::move(not_found));
  }
  const platform::OpenFileInfo& info = stored->info;

  const std::string etag = make_etag({info.size, info.inode, info.mtime_ns});
  const std::time_t mtime = static_cast<std::time_t>(info.mtime_ns / 1'000'000'000);
  bhttp::response<bhttp::empty_body> res{bhttp::status::ok, request.version()};
  res.keep_alive(keep_alive && request.keep_alive());
  res.set(bhttp::field::etag, etag);
  res.set(bhttp::field::last_modified, http_date(mtime));
  res.set(bhttp::field::accept_ranges, "bytes");
  res.set("X-Content-Type-Options", "nosniff");
  // A stored page must not act as one of the server's own: sandboxed, it gets
  // an opaque origin and so cannot post uploads as if from the form.
  res.set("Content-Security-Policy", "sandbox");

  Body body{0, info.size};
  if (not_modified(request[bhttp::field::if_none_match], request[bhttp::field::if_modified_since],
                   etag, mtime)) {
    res.result(bhttp::status::not_modified);
    body.length = 0;
  } else {
    RangeDecision range = decide_range(request[bhttp::field::range],
                                       request[bhttp::field::if_range], etag, mtime, info.size);
    res.set(bhttp::field::content_type, mime_type(stored->relative));
    if (range.kind == RangeDecision::unsatisfiable) {
      res.result(bhttp::status::range_not_satisfiable);
      res.set(bhttp::field::content_range, "bytes */" + std::to_string(info.size));
      res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
      body.length = 0;
    } else if (range.kind == RangeDecision::partial) {
      res.result(bhttp::status::partial_content);
      res.set(bhttp::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                               std::to_string(range.last) + "/" +
                                               std::to_string(info.size));
      body = {range.first, range.last - range.first + 1};
    }
    res.content_length(body.length);
  }

  SentSummary sent{res.result_int(), 0, res.keep_alive()};
  const std::string head = header_text(res.base());
  stream.expires_after(send_stall_timeout);
  auto [write_ec, n] = co_await asio::async_write(stream, asio::buffer(head), use_tuple);
  sent.bytes = n;
  if (write_ec) {
    sent.keep_alive = false;
    co_return sent;
  }
  if (request.method() != bhttp::verb::head && body.length > 0) {
    if (!co_await send_range(stream, stored->file.fd(), body, sent.bytes)) sent.keep_alive = false;
  }
  co_return sent;
}

}  // namespace quillmere::http
