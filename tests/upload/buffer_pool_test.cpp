// The process-wide budget of receive buffers: uploads beyond it wait their
// turn and are served in the order they asked, an upload that leaves while it
// waits hands on what it was given, and the budget follows the machine.
#include "upload/buffer_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <string>
#include <vector>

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
