#include "work/blocking_work.hpp"

#include <boost/asio/post.hpp>

namespace quillmere::work {

void BlockingWork::begin_job() {
  std::lock_guard lock(mutex_);
  ++jobs_;
}

void BlockingWork::end_job() {
  std::lock_guard lock(mutex_);
  if (--jobs_ == 0) idle_.notify_all();
}

void BlockingWork::post(Lane& lane, std::function<void()> job) {
  begin_job();
  boost::asio::post(lane, [this, job = std::move(job)] {
    const Ended ended{*this};
    job();
  });
}

bool BlockingWork::finish_within(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, bound, [this] { return jobs_ == 0; });
}

}  // namespace quillmere::work
