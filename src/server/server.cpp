#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/session.hpp"
#include "log/error_stream.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "server/connections.hpp"
#include "server/listener.hpp"
#include "server/serving_threads.hpp"

namespace quillmere::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Requests still running at a stop get this long to finish.
constexpr auto stop_grace = std::chrono::seconds(5);
// What is left of standard error, then of the access log, at a stop gets this
// long each to be written.
constexpr auto final_output_bound = std::chrono::milliseconds(500);
// Disk work still running when the requests are done gets this long to end.
constexpr auto disk_work_bound = std::chrono::milliseconds(1000);
// At least a few serving threads, so that a connection held up in a handler
// leaves others moving even on a two-core machine. Beyond that, one for every
// second core, at most eight: no disk work runs on them, and with fewer
// threads each finds more connections ready per wake-up, so less of the CPU
// goes to sleeping and waking (measured on 15 cores: 16 threads took 15 µs
// of CPU per small GET, 7 took 10 µs at a higher rate).
constexpr unsigned min_threads = 4;
constexpr unsigned max_threads = 8;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A session that ends by an exception has only lost its own connection; the
// server goes on, and the console says why.
void report_failure(logger::ErrorStream& errors, std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    errors.write_line(std::string("quillmere: connection ended by an error: ") + e.what() + "\n");
  } catch (...) {
    errors.write_line("quillmere: connection ended by an unknown error\n");
  }
}

// One connection's life: registered while its session runs, on every path out.
asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection,
                                       Connections& connections, http::Services& services) {
  struct Registration {
    Connections& connections;
    std::shared_ptr<Connection> connection;
    ~Registration() { connections.remove(connection); }
  } registration{connections, connection};
  co_await http::run_session(connection->stream, services, connection->state);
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

Server::Server(const web::Site& site, platform::File log_file, logger::ErrorStream& errors)
    : site_(site),
      errors_(errors),
      events_(std::move(log_file), errors),
      descriptors_(platform::open_file_limit()),
      buffers_(upload::BufferPool::buffers_for(platform::physical_memory())) {}

int Server::serve(std::uint16_t port, std::string_view before_listening) {
  platform::ignore_broken_pipes();
  // The order of these matters at the end, when they are destroyed in
  // reverse. The listener's io_context goes first: an accept still queued in
  // it holds a socket of a serving io_context. The serving io_contexts go
  // next, destroying the sessions still queued in them; those leave the
  // registry as they go, so it goes last.
  Connections connections;
  ServingThreads threads(
      std::clamp(std::thread::hardware_concurrency() / 2, min_threads, max_threads));
  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  if (!open_listener(acceptor, port, errors_)) return 1;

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

  auto start = [&](tcp::socket socket) {
    auto executor = socket.get_executor();
    std::shared_ptr<Connection> connection = connections.add(std::move(socket));
    if (!connection) return;
    asio::co_spawn(executor, serve_connection(std::move(connection), connections, services_),
                   [this](std::exception_ptr failure) { report_failure(errors_, failure); });
  };
  asio::co_spawn(io, accept_loop(acceptor, threads, start), asio::detached);
  threads.start();
  io.run();
  threads.stop();
  // Standard error first: an upload's disk work that waits for room there to
  // write its records is let go, and the records it could not write counted.
  const std::uint64_t unwritten = errors_.close(final_output_bound);
  const bool settled = work_.finish_within(disk_work_bound);
  std::string last_lines = "Stopped.\n";
  if (unwritten > 0) {
    last_lines = "quillmere: " + std::to_string(unwritten) +
                 " event log records could not be written to standard error\n" + last_lines;
  }
  access_log_.close(last_lines, final_output_bound);
  if (!settled) {
    // Disk work still running after the grace (a slow or stalled disk) is
    // left to the system rather than waited for: a staged file without a
    // name goes with the process, and one parked under a staging name is
    // swept at the next start. Nothing was reported stored for either.
    std::_Exit(0);
  }
  // Blocking work still queued resumes on the serving io_contexts: it must
  // end before they are destroyed.
  work_.finish();
  return 0;
}

}  // namespace quillmere::server
