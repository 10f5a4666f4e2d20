#include "http/disk_worker.hpp"

#include <boost/asio/post.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere::http {
namespace {

// Threads kept waiting for the next upload; more uploads at once than this
// start threads of their own, which end with them.
constexpr std::size_t max_idle_lanes = 16;

}  // namespace

// A thread and the jobs waiting for it.
class DiskWorker::Lane {
 public:
  Lane() : thread_([this] { work(); }) {}
  ~Lane() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    handed_.notify_one();
    thread_.join();
  }

  void push(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    handed_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;  ///< guards jobs_ and stop_
  std::condition_variable handed_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

namespace {

struct IdleLanes {
  std::mutex mutex;
  std::vector<std::unique_ptr<DiskWorker::Lane>> lanes;
};

// Never destroyed: idle threads simply end with the process.
IdleLanes& idle_lanes() {
  static auto* idle = new IdleLanes;
  return *idle;
}

}  // namespace

DiskWorker::DiskWorker(asio::any_io_executor executor)
    : executor_(executor), progress_(std::make_shared<Progress>(executor)) {
  IdleLanes& idle = idle_lanes();
  {
    std::lock_guard lock(idle.mutex);
    if (!idle.lanes.empty()) {
      lane_ = std::move(idle.lanes.back());
      idle.lanes.pop_back();
    }
  }
  if (!lane_) lane_ = std::make_unique<Lane>();
}

DiskWorker::~DiskWorker() {
  if (progress_->finished < submitted_) {
    // Left early (an exception, a stop): the jobs use what the caller is
    // about to destroy, so they must be done first.
    std::promise<void> drained;
    lane_->push([&drained] { drained.set_value(); });
    drained.get_future().wait();
  }
  IdleLanes& idle = idle_lanes();
  std::lock_guard lock(idle.mutex);
  if (idle.lanes.size() < max_idle_lanes) idle.lanes.push_back(std::move(lane_));
}

void DiskWorker::submit(std::function<void()> job) {
  ++submitted_;
  lane_->push([job = std::move(job), executor = executor_, progress = progress_] {
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // The count changes on the executor only, where the coroutine reads it.
    asio::post(executor, [progress, failure] {
      if (failure && !progress->failure) progress->failure = failure;
      ++progress->finished;
      progress->wake.cancel();
    });
  });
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
