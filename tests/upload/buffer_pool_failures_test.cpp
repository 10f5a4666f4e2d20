// A receive buffer that the system refuses to map (the address space is used
// up, say) fails the upload that asked for it at once, with std::bad_alloc
// (which the server answers with 503), and holds up no other upload: nothing
// waits for a buffer that nobody holds.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <new>
#include <optional>

#include "upload/buffer_pool.hpp"
#include "upload/disk_lane.hpp"
#include "upload/failing_calls.hpp"
#include "upload/receive_buffers.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;

test::FailingCalls refused_memory() {
  test::FailingCalls calls;
  calls.map_error = ENOMEM;
  return calls;
}

// How a take from the pool ended, once the io_context has run what it could.
enum class Taken { waiting, buffer, refused };

TEST(BufferPoolFailures, ARefusedBufferFailsItsUploadAndTheNextOneIsServed) {
  BufferPool pool(8);
  asio::io_context io;
  Taken taken = Taken::waiting;
  {
    test::FailingCallsScope failing(refused_memory());
    EXPECT_EQ(pool.try_take(), nullptr);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          try {
            pool.give_back(co_await pool.take());
            taken = Taken::buffer;
          } catch (const std::bad_alloc&) {
            taken = Taken::refused;
          }
        },
        asio::detached);
    io.poll();
  }
  EXPECT_EQ(taken, Taken::refused);
  EXPECT_EQ(pool.in_use(), 0u);
  // The system has memory again: the next upload is not queued behind one
  // that waits for nothing.
  char* next = pool.try_take();
  EXPECT_NE(next, nullptr);
  if (next) pool.give_back(next);
}

// An upload that holds buffers already goes on with its own; one that holds
// none has nothing to go on with and fails.
TEST(BufferPoolFailures, AnUploadWithBuffersOfItsOwnGoesOnWithThem) {
  BufferPool pool(8);
  work::BlockingWork work(1);
  asio::io_context io;
  std::optional<Taken> first, second;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        DiskLane lane(work, co_await asio::this_coro::executor);
        ReceiveBuffers buffers(pool);
        for (std::optional<Taken>* taken : {&first, &second}) {
          const bool holds = taken == &second;
          std::optional<test::FailingCallsScope> failing;
          if (holds) failing.emplace(refused_memory());
          try {
            char* buffer = co_await buffers.take(lane);
            buffers.hand_over(lane, buffer, [] {});
            *taken = Taken::buffer;
          } catch (const std::bad_alloc&) {
            *taken = Taken::refused;
          }
        }
        co_await lane.wait_for(lane.submitted());
      },
      asio::detached);
  io.run();
  EXPECT_EQ(first, Taken::buffer);
  EXPECT_EQ(second, Taken::buffer);  // its first buffer, back from the lane

  BufferPool fresh(8);  // none kept idle from before
  asio::io_context again;
  std::optional<Taken> alone;
  asio::co_spawn(
      again,
      [&]() -> asio::awaitable<void> {
        DiskLane lane(work, co_await asio::this_coro::executor);
        ReceiveBuffers buffers(fresh);
        test::FailingCallsScope failing(refused_memory());
        try {
          co_await buffers.take(lane);
          alone = Taken::buffer;
        } catch (const std::bad_alloc&) {
          alone = Taken::refused;
        }
      },
      asio::detached);
  again.poll();  // the take ends at once, or waits for good
  EXPECT_EQ(alone, Taken::refused);
}

}  // namespace
}  // namespace quillmere::upload
