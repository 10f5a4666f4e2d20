// The disk lane and the receive buffers that ride on it: jobs run in order
// on another thread, the coroutine learns of them on its own executor, a
// job's exception comes back to the waiter, and no more than the fixed number
// of buffers is ever made, the next one waiting for the worker to finish one.
#include "upload/disk_lane.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <set>

#include <stdexcept>
#include <thread>
#include <vector>
#include "work/blocking_work.hpp"

#include "upload/receive_buffers.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;

/// Runs `body` as a coroutine on a fresh io_context until it ends; an
/// exception it throws is rethrown here.
template <class Body>
void run_coroutine(Body body) {
  asio::io_context io;
  std::exception_ptr failure;
  asio::co_spawn(io, body(io.get_executor()), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

TEST(DiskLane, RunsJobsInOrderOneAtATimeOffTheCallingThread) {
  constexpr int jobs = 200;
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  bool on_caller = false;
  const std::thread::id caller = std::this_thread::get_id();
  run_coroutine([&](asio::any_io_executor executor) -> asio::awaitable<void> {
    work::BlockingWork work(4);
    DiskLane worker(work, executor);
    for (int i = 0; i < jobs; ++i) {
      worker.submit([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        if (std::this_thread::get_id() == caller) on_caller = true;
        running.fetch_sub(1);
      });
    }
    co_await worker.wait_for(jobs);
    EXPECT_EQ(worker.finished(), std::uint64_t(jobs));
  });
  ASSERT_EQ(order.size(), std::size_t(jobs));
  for (int i = 0; i < jobs; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
}

// A job builds on those before it: once one has failed, none after it runs
// (the parts of an upload whose staging failed are never stored), and every
// wait says why, however often it is asked. A clean-up job runs all the same,
// off the calling thread.
TEST(DiskLane, AJobsExceptionReachesTheWaiterAndNoLaterJobRuns) {
  int earlier_ran = 0;
  int later_ran = 0;
  int caught = 0;
  bool cleaned_up = false;
  bool cleaned_up_on_caller = false;
  const std::thread::id caller = std::this_thread::get_id();
  run_coroutine([&](asio::any_io_executor executor) -> asio::awaitable<void> {
    work::BlockingWork work;
    DiskLane worker(work, executor);
    worker.submit([&] { ++earlier_ran; });
    worker.submit([] { throw std::runtime_error("disk on fire"); });
    worker.submit([&] { ++later_ran; });
    for (int wait = 0; wait < 2; ++wait) {
      try {
        co_await worker.run([&] { ++later_ran; });
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) == "disk on fire") ++caught;
      }
    }
    try {
      co_await worker.clean_up([&] {
        cleaned_up = true;
        cleaned_up_on_caller = std::this_thread::get_id() == caller;
      });
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) == "disk on fire") ++caught;
    }
    EXPECT_EQ(worker.finished(), worker.submitted());
  });
  EXPECT_EQ(earlier_ran, 1);
  EXPECT_EQ(later_ran, 0);
  EXPECT_EQ(caught, 3);
  EXPECT_TRUE(cleaned_up);
  EXPECT_FALSE(cleaned_up_on_caller);
}

TEST(ReceiveBuffers, MakesAFewAndHandsOutOnlyThoseTheWorkerIsDoneWith) {
  std::set<char*> made;
  std::atomic<int> in_use{0};
  int most_in_use = 0;
  run_coroutine([&](asio::any_io_executor executor) -> asio::awaitable<void> {
    BufferPool pool(16);
    ReceiveBuffers buffers(pool);
    work::BlockingWork work;
    DiskLane worker(work, executor);
    for (int i = 0; i < 40; ++i) {
      char* buffer = co_await buffers.take(worker);
      made.insert(buffer);
      most_in_use = std::max(most_in_use, ++in_use);
      buffer[BufferPool::buffer_bytes - 1] = 'x';  // the whole buffer is ours
      buffers.hand_over(worker, buffer, [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --in_use;
      });
    }
    co_await worker.wait_for(worker.submitted());
  });
  EXPECT_EQ(made.size(), ReceiveBuffers::max_buffers);
  EXPECT_LE(most_in_use, int(ReceiveBuffers::max_buffers));
}

// Two uploads that each want all their buffers, from a pool of one: the one
// holding the buffer waits for its own to come back from the disk, never for
// the pool, so both finish.
TEST(ReceiveBuffers, UploadsSharingASpentPoolNeverWaitOnEachOther) {
  BufferPool pool(1);
  work::BlockingWork work;
  asio::io_context io;
  int finished = 0;
  for (int upload = 0; upload < 2; ++upload) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          ReceiveBuffers buffers(pool);
          DiskLane lane(work, co_await asio::this_coro::executor);
          for (int i = 0; i < 8; ++i) {
            char* buffer = co_await buffers.take(lane);
            buffers.hand_over(lane, buffer, [buffer] { buffer[0] = 'x'; });
          }
          co_await lane.wait_for(lane.submitted());
          ++finished;
        },
        asio::detached);
  }
  io.run();
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(pool.in_use(), 0u);
}

}  // namespace
}  // namespace quillmere::upload
