// The threads that serve connections, each running an io_context of its own.
// A connection is handed to one of them at accept and lives there until it
// closes, so its completions never change threads and it needs no strand.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace quillmere::server {

/// Runs `io` until it is stopped or out of work. A handler that throws (one
/// that found no memory to report a failure with, say) has lost only its
/// own work: `io` runs on with the others.
void run_through_failures(boost::asio::io_context& io);

/// A fixed set of threads, one io_context each.
class ServingThreads {
 public:
  /// Makes `count` io_contexts; no thread runs yet.
  explicit ServingThreads(unsigned count);
  ~ServingThreads();
  ServingThreads(const ServingThreads&) = delete;
  ServingThreads& operator=(const ServingThreads&) = delete;

  /// The io_context the next connection goes to, taken in turn.
  boost::asio::io_context& next();
  /// Starts one thread per io_context; throws std::system_error when the
  /// system refuses one (those started are ended by stop()).
  void start();
  /// Stops every io_context and waits for its thread to return. What is still
  /// queued is destroyed with the io_contexts, when this object is.
  void stop();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<Guard> guards_;  // keep each io_context running while it has no connection
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

}  // namespace quillmere::server
