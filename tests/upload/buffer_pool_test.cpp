// The process-wide budget of receive buffers: uploads beyond it wait their
// turn and are served in the order they asked, an upload holding buffers
// hands them on while others wait, an upload that leaves while it waits
// hands on what it was given, and the budget follows the machine.
#include "upload/buffer_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <vector>

#include "upload/disk_lane.hpp"
#include "upload/receive_buffers.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;

TEST(BufferPool, TheBudgetIsTheSmallerOfAFixedFigureAndAShareOfMemory) {
  constexpr std::uint64_t gib = 1024ull * 1024 * 1024;
  EXPECT_EQ(BufferPool::buffers_for(64 * gib), 192u);  // the fixed figure
  EXPECT_EQ(BufferPool::buffers_for(2 * gib), 128u);   // a sixteenth of memory
  EXPECT_EQ(BufferPool::buffers_for(64 * 1024 * 1024), BufferPool::min_buffers);
  EXPECT_EQ(BufferPool::buffers_for(0), 192u);  // memory unknown
}

TEST(BufferPool, UploadsBeyondTheBudgetWaitAndAreServedInTheOrderTheyAsked) {
  BufferPool pool(2);
  char* first = pool.try_take();
  char* second = pool.try_take();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(pool.try_take(), nullptr);

  asio::io_context io;
  std::vector<std::string> served;
  std::vector<char*> granted;
  for (const char* name : {"a", "b", "c"}) {
    asio::co_spawn(
        io,
        [&, name]() -> asio::awaitable<void> {
          char* buffer = co_await pool.take();
          served.push_back(name);
          granted.push_back(buffer);
        },
        asio::detached);
  }
  io.poll();  // all three are waiting now
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(pool.try_take(), nullptr);  // waiting uploads come first

  pool.give_back(first);
  pool.give_back(second);
  io.restart();
  io.poll();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b"}));
  pool.give_back(granted[0]);
  io.restart();
  io.poll();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c"}));
  for (std::size_t i = 1; i < granted.size(); ++i) pool.give_back(granted[i]);
  EXPECT_EQ(pool.in_use(), 0u);
}

// An upload that holds every buffer and always has more to read would keep
// them for good; while another waits, each one it fills ends its turn.
TEST(BufferPool, WhileAnUploadWaitsTheOneHoldingTheBuffersHandsThemOn) {
  BufferPool pool(2);
  work::BlockingWork work(1);
  asio::io_context io;
  bool second_served = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        ReceiveBuffers first(pool);
        DiskLane first_lane(work, executor);
        for (int i = 0; i < 2; ++i) {
          char* buffer = co_await first.take(first_lane);
          first.hand_over(first_lane, buffer, [] {});
        }
        EXPECT_EQ(pool.in_use(), 2u);  // the budget spent by one upload

        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
              ReceiveBuffers second(pool);
              DiskLane second_lane(work, co_await asio::this_coro::executor);
              co_await second.take(second_lane);
              second_served = true;
            },
            asio::detached);
        co_await asio::post(executor, asio::use_awaitable);
        EXPECT_TRUE(pool.others_waiting());

        // The first upload's next buffer comes after the second one's: the
        // second is woken before the first is done taking.
        co_await first.take(first_lane);
        for (int i = 0; i < 8 && !second_served; ++i) {
          co_await asio::post(executor, asio::use_awaitable);
        }
        EXPECT_TRUE(second_served) << "the waiting upload got no buffer";
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(second_served);
  EXPECT_EQ(pool.in_use(), 0u);
}

TEST(BufferPool, AnUploadThatLeavesWhileWaitingHandsOnWhatItWasGiven) {
  BufferPool pool(1);
  char* held = pool.try_take();
  ASSERT_TRUE(held);
  char* next_got = nullptr;
  {
    asio::io_context io;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { co_await pool.take(); }, asio::detached);
    io.poll();
    pool.give_back(held);  // granted to the waiter, whose wake-up never runs
  }                        // the io_context goes with the waiting coroutine
  EXPECT_EQ(pool.in_use(), 0u);
  next_got = pool.try_take();
  EXPECT_NE(next_got, nullptr);
  pool.give_back(next_got);
}

}  // namespace
}  // namespace quillmere::upload
