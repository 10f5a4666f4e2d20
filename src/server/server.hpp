// The server: what start-up builds once the settings are read. It owns every
// service the requests share, the connections, the threads that serve them
// and the listener, and it alone stops them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdint>
#include <string_view>

#include "log/access_log.hpp"
#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "platform/file.hpp"
#include "server/connections.hpp"
#include "server/serving_threads.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "upload/part_budget.hpp"
#include "upload/services.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::server {

class Server {
 public:
  /// A server for `site`, with its event log in `log_file` (from
  /// EventLog::open_file; the server keeps it) and its diagnostics on
  /// `errors`; `site` and `errors` outlive it. The descriptor budget is sized
  /// from the open-file limit as it is now: build the server after start-up
  /// has raised the limit.
  Server(const web::Site& site, logger::EventLogFile log_file, logger::ErrorStream& errors);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds 127.0.0.1:`port`, prints `before_listening` (whole lines, may be
  /// empty) and where it listens, and serves until a stop signal. Returns the
  /// process exit status: 0 after a stop, 1 when the port cannot be bound.
  int serve(std::uint16_t port, std::string_view before_listening = {});

  logger::EventLog& events() { return events_; }

 private:
  // Registers a connection accepted on `socket` and starts its session.
  void start_connection(boost::asio::ip::tcp::socket socket);
  // Runs on the listener's io_context once a stop signal comes.
  boost::asio::awaitable<void> stop();

  // Destroyed in the reverse of this order, so that nothing outlives what it
  // uses: the listener first, whose io_context holds an accept with a socket
  // of a serving io_context; then the serving io_contexts, destroying the
  // sessions still queued there, which leave the registry and let go of their
  // services as they go; then the registry; then the services, the blocking
  // work before the budgets, buffers and logs its last jobs use; the logs
  // last.
  const web::Site& site_;
  logger::ErrorStream& errors_;
  logger::EventLog events_;
  logger::AccessLog access_log_;
  upload::DescriptorBudget descriptors_;
  upload::BufferPool buffers_;
  upload::PartBudget parts_;
  work::BlockingWork work_;
  upload::Services services_{site_,  work_,   descriptors_, buffers_,
                             parts_, events_, access_log_,  errors_};
  Connections connections_;
  ServingThreads threads_;
  boost::asio::io_context io_;  ///< the listener's, run by the thread that calls serve()
  boost::asio::signal_set signals_{io_};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
};

}  // namespace quillmere::server
