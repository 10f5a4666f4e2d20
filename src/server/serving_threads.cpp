#include "server/serving_threads.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace quillmere::server {

// Each io_context is run by one thread only, which lets Asio skip handing
// completions between threads.
constexpr int one_thread = 1;

void run_through_failures(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      // Asio lets run() be called again after a handler threw.
    }
  }
}

ServingThreads::ServingThreads(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(one_thread));
    guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
    // An io_context takes the descriptors it waits with (epoll, timer and
    // wakeup descriptors) with its first socket. Taken here, they cannot run
    // out later, when the connections have taken every descriptor but the
    // listener's spare and a socket made for the next accept would throw.
    boost::asio::ip::tcp::socket first(*contexts_.back());
  }
}

ServingThreads::~ServingThreads() {
  stop();
}

boost::asio::io_context& ServingThreads::next() {
  boost::asio::io_context& context = *contexts_[next_];
  next_ = (next_ + 1) % contexts_.size();
  return context;
}

void ServingThreads::start() {
  for (auto& context : contexts_) {
    threads_.emplace_back([&io = *context] { run_through_failures(io); });
  }
}

void ServingThreads::stop() {
  guards_.clear();
  for (auto& context : contexts_) context->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace quillmere::server
