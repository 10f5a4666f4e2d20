// One acceptor, on the main thread together with the stop signals, deals the
// connections out in turn to the serving threads (serving_threads.hpp). It
// takes every connection already waiting at each wakeup, so a burst of
// connects is accepted at once rather than one per trip through a queue.
// A single acceptor, not one per thread on a shared port, so that the port
// is this process's alone.
#include "http/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <string>
#include <thread>

#include "http/access_log.hpp"
#include "http/blocking_work.hpp"
#include "http/connections.hpp"
#include "http/serving_threads.hpp"
#include "http/session.hpp"
#include "platform/console.hpp"
#include "platform/error_text.hpp"
#include "platform/listen_socket.hpp"
#include "platform/stop_signals.hpp"

namespace quillmere::http {
namespace {

// Requests still running at a stop get this long to finish.
constexpr auto stop_grace = std::chrono::seconds(5);
// What is left of the access log at a stop gets this long to be written.
constexpr auto final_output_bound = std::chrono::milliseconds(500);
// At least a few serving threads, so that a connection held up in a handler
// leaves others moving even on a two-core machine.
constexpr unsigned min_threads = 4;
constexpr unsigned max_threads = 16;
// Connections taken at one wakeup, at most, before the acceptor waits again.
constexpr int accept_batch = 256;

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

struct Serving {
  const web::Site& site;
  Connections& connections;
  ServingThreads& threads;

  void start_session(tcp::socket socket) const {
    auto executor = socket.get_executor();
    asio::co_spawn(executor, run_session(std::move(socket), site, connections), report_failure);
  }
};

// Takes the connections that are already waiting, without waiting for more.
void accept_waiting(tcp::acceptor& acceptor, const Serving& serving) {
  for (int i = 0; i < accept_batch; ++i) {
    tcp::socket socket(serving.threads.next());
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) return;  // none waiting (would_block), or a failure the next wait reports
    serving.start_session(std::move(socket));
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Serving serving) {
  asio::steady_timer backoff(acceptor.get_executor());
  acceptor.non_blocking(true);
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(serving.threads.next(), use_tuple);
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors, say: wait a little rather than spin on the error.
      backoff.expires_after(accept_backoff);
      co_await backoff.async_wait(use_tuple);
      continue;
    }
    serving.start_session(std::move(socket));
    accept_waiting(acceptor, serving);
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

bool open_acceptor(tcp::acceptor& acceptor, std::uint16_t port) {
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
    platform::write_console(
        platform::ConsoleStream::err,
        "quillmere: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
            (e.code().category() == boost::system::system_category()
                 ? platform::system_error_text(e.code().value())
                 : e.code().message()) +
            "; choose another port with port in config.ini (0 lets the system choose)\n");
    return false;
  }
}

}  // namespace

int serve(const web::Site& site, std::uint16_t port, std::string_view before_listening) {
  platform::ignore_broken_pipes();
  // The order of these matters at the end, when they are destroyed in
  // reverse. The listener's io_context goes first: an accept still queued in
  // it holds a socket of a serving io_context. The serving io_contexts go
  // next, destroying the sessions still queued in them; those leave the
  // registry as they go, so it goes last.
  Connections connections;
  ServingThreads threads(std::clamp(std::thread::hardware_concurrency(), min_threads, max_threads));
  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  if (!open_acceptor(acceptor, port)) return 1;

  asio::signal_set signals(io);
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
  platform::write_console(platform::ConsoleStream::out,
                          std::string(before_listening) + "Listening on http://127.0.0.1:" +
                              std::to_string(acceptor.local_endpoint().port()) +
                              " (press Ctrl+C to stop)\n");

  asio::co_spawn(io, accept_loop(acceptor, {site, connections, threads}), asio::detached);
  threads.start();
  io.run();
  threads.stop();
  // Blocking work still running resumes on the serving io_contexts: it must
  // end before they are destroyed.
  finish_blocking_work();
  close_access_log("Stopped.\n", final_output_bound);
  return 0;
}

}  // namespace quillmere::http
