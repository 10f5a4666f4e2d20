#include "http/disk_worker.hpp"

#include <boost/asio/post.hpp>

namespace quillmere::http {

DiskWorker::DiskWorker(asio::any_io_executor executor)
    : executor_(executor),
      progress_(std::make_shared<Progress>(executor)),
      thread_([this] { work(); }) {}

DiskWorker::~DiskWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void DiskWorker::submit(std::function<void()> job) {
  ++submitted_;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  handed_.notify_one();
}

void DiskWorker::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      handed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // The count changes on the executor only, where the coroutine reads it.
    asio::post(executor_, [progress = progress_, failure] {
      if (failure && !progress->failure) progress->failure = failure;
      ++progress->finished;
      progress->wake.cancel();
    });
  }
}

asio::awaitable<void> DiskWorker::wait_for(std::uint64_t count) {
  // A completion posted while this coroutine runs cannot slip between the
  // test and the wait: both run on the same executor, one after the other.
  while (progress_->finished < count) {
    progress_->wake.expires_at(asio::steady_timer::time_point::max());
    co_await progress_->wake.async_wait(use_tuple);
  }
  if (progress_->failure) std::rethrow_exception(std::exchange(progress_->failure, nullptr));
}

asio::awaitable<void> DiskWorker::run(std::function<void()> job) {
  submit(std::move(job));
  co_await wait_for(submitted_);
}

}  // namespace quillmere::http
