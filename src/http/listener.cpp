#include "http/listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "http/connections.hpp"
#include "http/session.hpp"
#include "platform/console.hpp"
#include "platform/listen_socket.hpp"
#include "platform/stop_signals.hpp"

namespace quillmere::http {
namespace {

// Requests still running at a stop get this long to finish.
constexpr auto stop_grace = std::chrono::seconds(5);
// Disk writes and syncs block the thread that runs them, so a few threads
// keep other connections moving even on a two-core machine.
constexpr unsigned min_threads = 4;
constexpr unsigned max_threads = 16;

// How long the listener waits after a failed accept before it tries again.
constexpr auto accept_backoff = std::chrono::milliseconds(50);

using asio::ip::tcp;

// A session that ends by an exception has only lost its own connection; the
// server goes on, and the console says why.
void report_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    platform::write_console(
        platform::ConsoleStream::err,
        std::string("quillmere: connection ended by an error: ") + e.what() + "\n");
  } catch (...) {
    platform::write_console(platform::ConsoleStream::err,
                            "quillmere: connection ended by an unknown error\n");
  }
}

// Runs on the listener's strand; each accepted connection gets a strand of its own.
asio::awaitable<void> accept_loop(asio::io_context& io, tcp::acceptor& acceptor,
                                  const web::Site& site, Connections& connections) {
  asio::steady_timer backoff(acceptor.get_executor());
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), use_tuple);
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors, say: wait a little rather than spin on the error.
      backoff.expires_after(accept_backoff);
      co_await backoff.async_wait(use_tuple);
      continue;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, run_session(std::move(socket), site, connections), report_failure);
  }
}

// Waits for the open connections to finish, at most for the grace period.
asio::awaitable<void> drain(asio::io_context& io, Connections& connections) {
  asio::steady_timer timer(io);
  auto deadline = std::chrono::steady_clock::now() + stop_grace;
  while (connections.size() > 0 && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(use_tuple);
  }
  io.stop();
}

}  // namespace

int serve(const web::Site& site, std::uint16_t port) {
  asio::io_context io;
  // The acceptor is touched by the accept loop and by a stop; one strand keeps
  // them from doing so at once.
  auto listener_strand = asio::make_strand(io);
  tcp::acceptor acceptor(listener_strand);
  try {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol());
    if (std::error_code ec = platform::claim_listen_address(acceptor.native_handle())) {
      throw boost::system::system_error(ec);
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& e) {
    platform::write_console(
        platform::ConsoleStream::err,
        "quillmere: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
            e.code().message() +
            "; choose another port with port in config.ini (0 lets the system choose)\n");
    return 1;
  }
  Connections connections;
  asio::signal_set signals(listener_strand);
  for (int signal : platform::stop_signals()) signals.add(signal);
  // Closing the console gets a little longer than the grace period, so that
  // the drained server can still return from here.
  platform::stop_on_console_close(stop_grace + std::chrono::seconds(1));
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    connections.stop();
    asio::co_spawn(io, drain(io, connections), asio::detached);
  });
  // Announced only once a stop signal is handled, so that whoever waits for
  // this line may stop the server at once.
  platform::write_console(
      platform::ConsoleStream::out,
      "Listening on http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) +
          " (press Ctrl+C to stop)\n");

  asio::co_spawn(listener_strand, accept_loop(io, acceptor, site, connections), asio::detached);

  unsigned count = std::clamp(std::thread::hardware_concurrency(), min_threads, max_threads);
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : threads) t.join();
  platform::write_console(platform::ConsoleStream::out, "Stopped.\n");
  return 0;
}

}  // namespace quillmere::http
