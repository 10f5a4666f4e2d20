// Blocking work leaves the caller's thread and comes back to it: a connection
// lives on one thread, and resuming it anywhere else would race its own I/O.
#include "work/blocking_work.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace quillmere::work {
namespace {

namespace asio = boost::asio;

TEST(BlockingWork, RunsOffTheCallersThreadAndResumesOnIt) {
  BlockingWork work(2);
  asio::io_context io(1);
  std::thread::id worker;
  std::thread::id resumed;
  int result = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        result = co_await work.run([&] {
          worker = std::this_thread::get_id();
          return 42;
        });
        resumed = std::this_thread::get_id();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(result, 42);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

TEST(BlockingWork, RethrowsWhatTheWorkThrowsOnTheCallersThread) {
  BlockingWork work(2);
  asio::io_context io(1);
  std::string caught;
  std::thread::id resumed;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          co_await work.run([] { throw std::runtime_error("folder gone"); });
        } catch (const std::runtime_error& e) {
          caught = e.what();
        }
        resumed = std::this_thread::get_id();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(caught, "folder gone");
  EXPECT_EQ(resumed, std::this_thread::get_id());
}

// The calling thread's nice value.
int own_nice() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// An upload's disk work gives way to the serving threads; a single job,
// which a person waits on, does not.
TEST(BlockingWork, LanesRunBelowTheCallersPrioritySingleJobsAtIt) {
  const int caller = own_nice();
  if (caller >= 19) GTEST_SKIP() << "already at the lowest priority";
  BlockingWork work(2);
  BlockingWork::Lane lane = work.make_lane();
  std::promise<int> lane_nice;
  work.post(lane, [&lane_nice] { lane_nice.set_value(own_nice()); });
  asio::io_context io(1);
  int job_nice = 0;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { job_nice = co_await work.run(own_nice); },
      asio::detached);
  io.run();
  EXPECT_GT(lane_nice.get_future().get(), caller);
  EXPECT_EQ(job_nice, caller);
}

}  // namespace
}  // namespace quillmere::work
