#include "upload/disk_lane.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>

namespace quillmere::upload {

namespace asio = boost::asio;

DiskLane::DiskLane(work::BlockingWork& work, asio::any_io_executor executor)
    : work_(work),
      lane_(work.make_lane()),
      executor_(executor),
      progress_(std::make_shared<Progress>(executor)),
      ran_(std::make_shared<Ran>()) {}

DiskLane::~DiskLane() {
  // Left early (an exception, a stop): the jobs use what the caller is about
  // to destroy, so they must be done first.
  std::unique_lock lock(ran_->mutex);
  ran_->changed.wait(lock, [this] { return ran_->count >= submitted_; });
}

void DiskLane::submit(std::function<void()> job) {
  post(std::move(job), false);
}

void DiskLane::submit_clean_up(std::function<void()> job) {
  post(std::move(job), true);
}

void DiskLane::post(std::function<void()> job, bool after_failure) {
  ++submitted_;
  work_.post(lane_, [job = std::move(job), after_failure, executor = executor_,
                     progress = progress_, ran = ran_]() mutable {
    bool failed_before = false;
    {
      std::lock_guard lock(ran->mutex);
      failed_before = ran->failed;
    }
    std::exception_ptr failure;
    try {
      if (!failed_before || after_failure) job();
    } catch (...) {
      failure = std::current_exception();
    }
    // The count changes on the executor only, where the coroutine reads it;
    // the progress goes with the completion, so that this thread never holds
    // the last of it.
    asio::post(executor, [progress = std::move(progress), failure] {
      if (failure && !progress->failure) progress->failure = failure;
      ++progress->finished;
      progress->wake.cancel();
    });
    {
      std::lock_guard lock(ran->mutex);
      ++ran->count;
      if (failure) ran->failed = true;
    }
    ran->changed.notify_all();
  });
}

asio::awaitable<void> DiskLane::wait_for(std::uint64_t count) {
  // A completion posted while this coroutine runs cannot slip between the
  // test and the wait: both run on the same executor, one after the other.
  while (progress_->finished < count) {
    progress_->wake.expires_at(asio::steady_timer::time_point::max());
    co_await progress_->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  if (progress_->failure) std::rethrow_exception(progress_->failure);
}

asio::awaitable<void> DiskLane::run(std::function<void()> job) {
  submit(std::move(job));
  co_await wait_for(submitted_);
}

asio::awaitable<void> DiskLane::clean_up(std::function<void()> job) {
  submit_clean_up(std::move(job));
  co_await wait_for(submitted_);
}

}  // namespace quillmere::upload
