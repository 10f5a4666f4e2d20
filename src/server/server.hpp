// The server: what start-up builds once the settings are read, holding every
// service the requests share. Its members are its services, destroyed in the
// reverse of the order they are declared in: what uses a service is declared
// after it, so nothing outlives what it needs and nothing lives on after the
// server.
#pragma once

#include <cstdint>
#include <string_view>

#include "log/access_log.hpp"
#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "platform/file.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "upload/services.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::server {

class Server {
 public:
  /// A server for `site`, with its event log in `log_file` (from
  /// EventLog::open_file) and its diagnostics on `errors`; both outlive it.
  /// The descriptor budget is sized from the open-file limit as it is now:
  /// build the server after start-up has raised the limit.
  Server(const web::Site& site, platform::File log_file, logger::ErrorStream& errors);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds 127.0.0.1:`port`, prints `before_listening` (whole lines, may be
  /// empty) and where it listens, and serves until a stop signal. Returns the
  /// process exit status: 0 after a stop, 1 when the port cannot be bound.
  int serve(std::uint16_t port, std::string_view before_listening = {});

  logger::EventLog& events() { return events_; }

 private:
  // Destroyed in the reverse order: the blocking work first, whose last jobs
  // (an upload's disk work) still write records, take and give back buffers
  // and descriptors; the logs last.
  const web::Site& site_;
  logger::ErrorStream& errors_;
  logger::EventLog events_;
  logger::AccessLog access_log_;
  upload::DescriptorBudget descriptors_;
  upload::BufferPool buffers_;
  work::BlockingWork work_;
  upload::Services services_{site_, work_, descriptors_, buffers_, events_, access_log_, errors_};
};

}  // namespace quillmere::server
