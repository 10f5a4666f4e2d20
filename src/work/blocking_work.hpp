// Blocking work: the file-system calls that may wait on storage for long
// (writing, syncing, renaming and removing an upload's files, listing and
// sizing the target folder) run on two pools of threads, never on a thread
// that serves connections. Each serving thread runs many connections, and
// one blocked call there would stall every one of them.
//
// Two kinds of work, one pool each. A single job (`run`: the folder
// inventory) is handed over and its caller resumes on its own executor with
// the result. An upload's disk work goes through a lane (`make_lane`): a
// strand over the lanes' pool, so that the upload's jobs run one after
// another in the order handed over while other uploads' lanes run beside it.
// However many uploads arrive, that pool's threads are all the threads the
// disk work takes; uploads beyond them wait their turn, each in its own order.
// The lanes' threads run below the serving threads' CPU priority: measured,
// four large uploads otherwise took the cores that woken serving threads
// waited for, and GET / answers waited milliseconds behind them. A single job
// keeps the serving threads' priority: a person waits for its page.
//
// What stays on the serving thread, by measurement: opening a stored file
// beneath the target folder and sending it (sendfile). For a file in the page
// cache, which a download nearly always is, both take microseconds, less than
// the two thread wake-ups a trip through the pool costs; a download from a
// disk that stalls may hold up the other connections of its thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::work {

/// Threads that run what is handed to one executor, for as long as there is
/// work. Made whole or not at all: when the system refuses one of them, the
/// ones already running are ended before the constructor throws, so a start
/// that cannot have its threads fails instead of waiting on them.
class ThreadGroup {
 public:
  /// Where jobs are handed over to the threads.
  using Executor = boost::asio::io_context::executor_type;

  /// Starts `count` threads; throws std::system_error when one cannot be made.
  explicit ThreadGroup(std::size_t count);
  /// As join().
  ~ThreadGroup() { join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  /// The executor the threads run jobs from.
  Executor get_executor() { return io_.get_executor(); }

  /// Waits until every job handed over has finished, then ends the threads.
  void join();

 private:
  // A job that throws has lost only itself; the thread goes on with the next.
  void run();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<Executor> busy_;
  std::vector<std::thread> threads_;
};

/// The two pools of threads for blocking work, the lanes' and the single
/// jobs'; the server owns one.
class BlockingWork {
 public:
  /// Threads for the lanes: enough for several slow disks' worth of writes
  /// and syncs at once, as the work waits on storage, it does not compute.
  static constexpr std::size_t default_threads = 16;

  using Executor = ThreadGroup::Executor;
  /// Jobs on one lane run one at a time, in the order handed over.
  using Lane = boost::asio::strand<Executor>;

  /// Threads for single jobs: a page or two being gathered at a time.
  static constexpr std::size_t job_threads = 4;

  /// `threads` for the lanes; throws std::system_error when the system
  /// cannot make them all.
  explicit BlockingWork(std::size_t threads = default_threads)
      : jobs_(job_threads), lanes_(threads) {}
  /// Waits for every job handed over, then ends the threads.
  ~BlockingWork() { finish(); }
  BlockingWork(const BlockingWork&) = delete;
  BlockingWork& operator=(const BlockingWork&) = delete;

  /// Waits until every job handed over has finished, then ends the threads;
  /// nothing may be handed over afterwards. A stop calls this before the
  /// executors that jobs resume on are destroyed.
  void finish() {
    jobs_.join();
    lanes_.join();
  }

  /// Waits at most `bound` for every job handed over to finish; false when
  /// some are still running or waiting then (on a disk that does not answer,
  /// say), which a stop leaves behind rather than waiting on.
  bool finish_within(std::chrono::milliseconds bound);

  /// A new lane over the lanes' pool.
  Lane make_lane() { return boost::asio::make_strand(lanes_.get_executor()); }

  /// Hands `job` to `lane`: it runs after every job handed to the lane before.
  void post(Lane& lane, std::function<void()> job);

  /// Runs `work()` on the pool and resumes the caller on its own executor
  /// with the result; an exception `work` throws is rethrown here. The result
  /// must be void or default-constructible and movable. `work` may hold
  /// references into the awaiting coroutine's frame: it stays suspended until
  /// `work` has returned. Each call wakes a pool thread and then the caller's,
  /// so hand over work that may wait on storage, not every small call.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(F work) {
    using Result = std::invoke_result_t<F&>;
    begin_job();
    co_return co_await boost::asio::co_spawn(
        jobs_.get_executor(),
        [this, &work]() -> boost::asio::awaitable<Result> {
          const Ended ended{*this};
          co_return work();
        },
        boost::asio::use_awaitable);
  }

 private:
  // Ends a job when it goes, on every path out.
  struct Ended {
    BlockingWork& work;
    ~Ended() { work.end_job(); }
  };
  void begin_job();
  void end_job();
  // Puts the thread running a lane's job below the serving threads, once.
  static void yield_to_serving();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t unfinished_ = 0;  ///< jobs handed over and not finished
  ThreadGroup jobs_;
  ThreadGroup lanes_;
};

}  // namespace quillmere::work
