#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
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
#include "server/listener.hpp"
#include "server/stop_bounds.hpp"

namespace quillmere::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// How often a stop looks whether the requests in flight are done.
constexpr auto drain_poll = std::chrono::milliseconds(20);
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
// server goes on, and the console says why. Memory may have run out (the
// session's failure may be just that): a line that cannot be made is left
// out, since nothing may escape here into the serving thread's loop.
void report_failure(logger::ErrorStream& errors, std::exception_ptr failure) noexcept {
  if (!failure) return;
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      errors.write_line(std::string("quillmere: connection ended by an error: ") + e.what() + "\n");
    } catch (...) {
      errors.write_line("quillmere: connection ended by an unknown error\n");
    }
  } catch (...) {
  }
}

// One connection's life: registered while its session runs, on every path out.
asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection,
                                       Connections& connections, upload::Services& services) {
  struct Registration {
    Connections& connections;
    std::shared_ptr<Connection> connection;
    ~Registration() { connections.remove(connection); }
  } registration{connections, connection};
  co_await http::run_session(connection->stream, services, connection->state);
}

}  // namespace

Server::Server(const web::Site& site, logger::EventLogFile log_file, logger::ErrorStream& errors)
    : site_(site),
      errors_(errors),
      events_(std::move(log_file), errors),
      descriptors_(platform::open_file_limit()),
      buffers_(upload::BufferPool::buffers_for(platform::physical_memory())),
      parts_(upload::PartBudget::size_for(platform::physical_memory())),
      threads_(std::clamp(std::thread::hardware_concurrency() / 2, min_threads, max_threads)),
      io_(1) {}

int Server::serve(std::uint16_t port, std::string_view before_listening) {
  platform::ignore_broken_pipes();
  if (!open_listener(acceptor_, port, errors_)) return 1;
  for (int signal : platform::stop_signals()) signals_.add(signal);
  platform::stop_on_console_close();
  signals_.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    // What fails in the stop fails serve(), from io_.run() below.
    asio::co_spawn(io_, stop(), [](std::exception_ptr failure) {
      if (failure) std::rethrow_exception(failure);
    });
  });
  // The serving threads wait for connections before any is accepted; a start
  // that cannot make them ends here, before it has said it listens.
  threads_.start();
  // Announced only once a stop signal is handled, so that whoever waits for
  // this line may stop the server at once.
  platform::write_console(platform::ConsoleStream::out,
                          std::string(before_listening) + "Listening on http://127.0.0.1:" +
                              std::to_string(acceptor_.local_endpoint().port()) +
                              " (press Ctrl+C to stop)\n");
  asio::co_spawn(io_,
                 accept_loop(acceptor_, threads_,
                             [this](tcp::socket socket) { start_connection(std::move(socket)); }),
                 asio::detached);
  io_.run();
  return 0;
}

void Server::start_connection(tcp::socket socket) {
  auto executor = socket.get_executor();
  std::shared_ptr<Connection> connection = connections_.add(std::move(socket));
  if (!connection) return;
  try {
    asio::co_spawn(executor, serve_connection(connection, connections_, services_),
                   [this](std::exception_ptr failure) { report_failure(errors_, failure); });
  } catch (...) {
    // No memory for the session: the connection closes with it, and the
    // listener backs off (listener.cpp).
    connections_.remove(connection);
    throw;
  }
}

// The stop, in its order. The listener closes, and the idle connections
// with it; the requests in flight get stop_grace to finish (less when the
// system ends the process itself, see stop_bounds.hpp); the serving
// threads end, and what is still queued on them goes with the server.
// Standard error is written out within its bound, which also lets go of disk
// work that waits there for room (its records are counted); the disk work
// gets a bound of its own; "Stopped." goes last on standard output, within
// its bound. Disk work that outlasts its bound (a stalled disk) is left to
// the system: the process ends at once, a staged file without a name goes
// with it, one under a staging name is swept at the next start, and nothing
// of either was reported stored. Otherwise the blocking work is ended here,
// as its last jobs resume on the serving io_contexts, which must outlive
// them. A writer thread stuck in a write the system does not bound is left
// to the process; the exit status is 0 either way. The listener's thread
// waits in here: it has nothing else left to run.
asio::awaitable<void> Server::stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  connections_.stop();
  asio::steady_timer timer(io_);
  const StopClock::time_point deadline =
      drain_deadline(StopClock::now(), platform::system_end_deadline());
  while (connections_.size() > 0 && StopClock::now() < deadline) {
    timer.expires_after(drain_poll);
    co_await timer.async_wait(use_tuple);
  }
  threads_.stop();

  const std::uint64_t unwritten = errors_.close(final_output_bound);
  const bool settled = work_.finish_within(disk_work_bound);
  std::string last_lines = "Stopped.\n";
  if (unwritten > 0) {
    last_lines = "quillmere: " + std::to_string(unwritten) +
                 " event log records could not be written to standard error\n" + last_lines;
  }
  access_log_.close(last_lines, final_output_bound);
  if (!settled) std::_Exit(0);
  work_.finish();
  io_.stop();
}

}  // namespace quillmere::server
