// The server: what start-up builds once the settings are read, holding every
// service the requests share. Its members are its services, destroyed in the
// reverse of the order they are declared in: what uses a service is declared
// after it, so nothing outlives what it needs and nothing lives on after the
// server.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/services.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "upload/services.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::server {

class Server {
 public:
  /// A server for `site`, which must outlive it. The descriptor budget is
  /// sized from the open-file limit as it is now: build the server after
  /// start-up has raised the limit.
  explicit Server(const web::Site& site);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds 127.0.0.1:`port`, prints `before_listening` (whole lines, may be
  /// empty) and where it listens, and serves until a stop signal. Returns the
  /// process exit status: 0 after a stop, 1 when the port cannot be bound.
  int serve(std::uint16_t port, std::string_view before_listening = {});

 private:
  const web::Site& site_;
  work::BlockingWork work_;
  upload::DescriptorBudget descriptors_;
  upload::BufferPool buffers_;
  upload::Services uploads_{work_, descriptors_, buffers_};
  http::Services services_{site_, work_, uploads_};
};

}  // namespace quillmere::server
