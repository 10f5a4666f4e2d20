#include "work/blocking_work.hpp"

#include <boost/asio/post.hpp>

#include "platform/process.hpp"

namespace quillmere::work {

ThreadGroup::ThreadGroup(std::size_t count)
    : io_(static_cast<int>(count)), busy_(io_.get_executor()) {
  threads_.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (...) {
    // The threads already made would wait for work for ever.
    busy_.reset();
    io_.stop();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

void ThreadGroup::run() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
    }
  }
}

void ThreadGroup::join() {
  busy_.reset();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BlockingWork::begin_job() {
  std::lock_guard lock(mutex_);
  ++unfinished_;
}

void BlockingWork::end_job() {
  std::lock_guard lock(mutex_);
  if (--unfinished_ == 0) idle_.notify_all();
}

void BlockingWork::post(Lane& lane, std::function<void()> job) {
  begin_job();
  boost::asio::post(lane, [this, job = std::move(job)] {
    const Ended ended{*this};
    yield_to_serving();
    job();
  });
}

void BlockingWork::yield_to_serving() {
  thread_local bool lowered = false;
  if (!lowered) platform::lower_this_thread_priority();
  lowered = true;
}

bool BlockingWork::finish_within(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, bound, [this] { return unfinished_ == 0; });
}

}  // namespace quillmere::work
