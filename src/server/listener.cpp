// The acceptor takes every connection already waiting at each wakeup, so a
// burst of connects is accepted at once rather than one per trip through a
// queue. A single acceptor, not one per thread on a shared port, so that the
// port is this process's alone.
#include "server/listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>

#include "log/error_stream.hpp"
#include "platform/socket.hpp"
#include "platform/system_text.hpp"

namespace quillmere::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Connections taken at one wakeup, at most, before the acceptor waits again.
constexpr int accept_batch = 256;

// How long the listener waits after a failed accept before it tries again.
constexpr auto accept_backoff = std::chrono::milliseconds(50);

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Out of descriptors, the connections waiting are accepted with the spare
// descriptor's place and closed at once: their clients learn at once that
// they were refused, and the queue does not fill with connections that wait
// for nothing.
void refuse_waiting(tcp::acceptor& acceptor, ServingThreads& threads,
                    platform::SpareDescriptor& spare) {
  spare.release();
  for (int i = 0; i < accept_batch; ++i) {
    tcp::socket socket(threads.next());
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) break;
    socket.close(ec);
  }
  spare.restore();
}

// Takes the connections that are already waiting, without waiting for more.
void accept_waiting(tcp::acceptor& acceptor, ServingThreads& threads,
                    const std::function<void(tcp::socket)>& start) {
  for (int i = 0; i < accept_batch; ++i) {
    tcp::socket socket(threads.next());
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) return;  // none waiting (would_block), or a failure the next wait reports
    start(std::move(socket));
  }
}

}  // namespace

bool open_listener(tcp::acceptor& acceptor, std::uint16_t port, logger::ErrorStream& errors) {
  try {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol());
    if (std::error_code ec = platform::claim_listen_address(acceptor.native_handle())) {
      throw boost::system::system_error(ec);
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return true;
  } catch (const boost::system::system_error& e) {
    errors.write_line("quillmere: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                      (e.code().category() == boost::system::system_category()
                           ? platform::system_error_text(e.code().value())
                           : e.code().message()) +
                      "; choose another port with port in config.ini (0 lets the system choose)\n");
    return false;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, ServingThreads& threads,
                                  std::function<void(tcp::socket)> start) {
  asio::steady_timer backoff(acceptor.get_executor());
  platform::SpareDescriptor spare;
  acceptor.non_blocking(true);
  for (;;) {
    bool failed = false;
    try {
      auto [ec, socket] = co_await acceptor.async_accept(threads.next(), use_tuple);
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec == asio::error::no_descriptors) refuse_waiting(acceptor, threads, spare);
      failed = static_cast<bool>(ec);
      if (!failed) {
        start(std::move(socket));
        accept_waiting(acceptor, threads, start);
      }
    } catch (const std::exception&) {
      // Memory or another resource ran out while a connection was taken: that
      // connection is closed with its socket, and the listener goes on.
      failed = true;
    }
    if (failed) {
      // Wait a little rather than spin on an error that may last.
      backoff.expires_after(accept_backoff);
      co_await backoff.async_wait(use_tuple);
    }
  }
}

}  // namespace quillmere::server
