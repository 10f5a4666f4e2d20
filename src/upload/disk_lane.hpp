// One upload's disk work, off the threads that serve connections: writing,
// syncing, renaming and removing can each block for a long time on a slow
// disk, and a serving thread that blocks stalls every connection it runs.
// The work runs on a lane of the blocking-work pool (work/blocking_work.hpp),
// in the order handed over, so that one upload waiting for the disk never
// holds up another; the coroutine that hands work over learns of each
// finished job on its own executor. Each job builds on the ones before it (a
// part is written into the file a step before made, the parts are stored
// once all are written), so once a job has failed the later ones are not
// run: nothing is stored from an upload whose staging went wrong. Only a
// clean-up job, which removes what the jobs before it left, runs regardless.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "work/blocking_work.hpp"

namespace quillmere::upload {

/// Jobs run one after another for one coroutine.
class DiskLane {
 public:
  /// Finished jobs are counted on `executor`, which must be the handing
  /// coroutine's (one thread or a strand).
  DiskLane(work::BlockingWork& work, boost::asio::any_io_executor executor);
  /// Waits for what was handed over and not yet run.
  ~DiskLane();
  DiskLane(const DiskLane&) = delete;
  DiskLane& operator=(const DiskLane&) = delete;

  /// Hands `job` over; it runs after every job handed over before it, unless
  /// one of those threw: then it counts as finished without running.
  void submit(std::function<void()> job);

  /// Hands `job` over to run after every job handed over before it, even if
  /// one of those threw: for removing what they left.
  void submit_clean_up(std::function<void()> job);

  /// Jobs handed over so far.
  std::uint64_t submitted() const { return submitted_; }
  /// Jobs known, on the executor, to have finished; they finish in order.
  std::uint64_t finished() const { return progress_->finished; }

  /// Waits until at least `count` jobs have finished; rethrows the exception
  /// of a job that threw, and does so at every wait after it.
  boost::asio::awaitable<void> wait_for(std::uint64_t count);

  /// Hands `job` over and waits for it and every job before it.
  boost::asio::awaitable<void> run(std::function<void()> job);

  /// As run(), for a clean-up job (submit_clean_up).
  boost::asio::awaitable<void> clean_up(std::function<void()> job);

 private:
  void post(std::function<void()> job, bool after_failure);

  // Shared with completions still on their way to the executor; destroyed
  // there or by the lane, never on a pool thread, since its timer belongs to
  // the executor.
  struct Progress {
    explicit Progress(boost::asio::any_io_executor executor) : wake(executor) {}
    std::uint64_t finished = 0;  ///< as the executor knows it
    std::exception_ptr failure;
    boost::asio::steady_timer wake;
  };
  // Jobs that have run, as the pool knows it: what the destructor waits for,
  // since the executor may no longer run when it does (at a stop).
  struct Ran {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
    bool failed = false;  ///< a job threw: the later ones are not run
  };

  work::BlockingWork& work_;
  work::BlockingWork::Lane lane_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Progress> progress_;
  std::shared_ptr<Ran> ran_;
  std::uint64_t submitted_ = 0;
};

}  // namespace quillmere::upload
