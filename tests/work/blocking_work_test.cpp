// Blocking work leaves the caller's thread and comes back to it: a connection
// lives on one thread, and resuming it anywhere else would race its own I/O.
#include "work/blocking_work.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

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

}  // namespace
}  // namespace quillmere::work
