// The budget every request's part bookkeeping comes from: it follows the
// machine and always holds one form of the most parts; ordinary forms take
// from a pool, never more than it holds however many threads take at once;
// forms beyond ordinary wait for a turn in the order they asked, and one
// that leaves while it waits hands on what it was given.
#include "upload/part_budget.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <thread>
#include <vector>

#include "upload/form_reader.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;

constexpr std::uint64_t mib = 1024 * 1024;

TEST(PartBudget, TheBudgetIsTheSmallerOfAFixedFigureAndAShareOfMemoryButHoldsOneTurn) {
  constexpr std::uint64_t gib = 1024 * mib;
  const struct {
    std::uint64_t memory;
    std::uint64_t ordinary;
    std::size_t turns;
  } cases[] = {
      {64 * gib, 32 * mib, 1},    // the fixed figure
      {0, 32 * mib, 1},           // memory unknown
      {1792 * mib, 24 * mib, 1},  // a share of memory
      {512 * mib, 16 * mib, 1},   // a turn and the least left to ordinary forms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    const PartBudget::Size size = PartBudget::size_for(c.memory);
    EXPECT_EQ(size.ordinary_bytes, c.ordinary);
    EXPECT_EQ(size.turns, c.turns);
  }
  static_assert(PartBudget::turn_bytes == max_part_bookkeeping_bytes);
}

TEST(PartBudget, TheOrdinaryPoolGivesOnlyWhatIsLeft) {
  PartBudget budget({100, 1});
  EXPECT_TRUE(budget.try_take(60));
  EXPECT_FALSE(budget.try_take(41));
  EXPECT_TRUE(budget.try_take(40));
  EXPECT_FALSE(budget.try_take(1));
  budget.give_back(60);
  EXPECT_EQ(budget.in_use(), 40u);
  EXPECT_TRUE(budget.try_take(60));
}

// Threads that take at once share the pool exactly: as many takes succeed
// as it holds, never one more.
TEST(PartBudget, ThreadsTakingAtOnceNeverTakeMoreThanThePoolHolds) {
  constexpr int threads = 8;
  constexpr int tries = 20000;
  constexpr std::uint64_t capacity = 50000;
  PartBudget budget({capacity, 1});
  std::vector<int> taken(threads, 0);
  {
    std::vector<std::jthread> takers;
    for (int t = 0; t < threads; ++t) {
      takers.emplace_back([&, t] {
        for (int i = 0; i < tries; ++i) taken[t] += budget.try_take(1) ? 1 : 0;
      });
    }
  }
  std::uint64_t total = 0;
  for (int n : taken) total += n;
  EXPECT_EQ(total, capacity);
  EXPECT_EQ(budget.in_use(), capacity);
}

TEST(PartBudget, FormsBeyondTheTurnsWaitAndAreServedInTheOrderTheyAsked) {
  PartBudget budget({0, 2});
  asio::io_context io;
  std::vector<std::string> served;
  for (const char* name : {"a", "b", "c", "d"}) {
    asio::co_spawn(
        io,
        [&, name]() -> asio::awaitable<void> {
          co_await budget.take_turn();
          served.push_back(name);
        },
        asio::detached);
  }
  io.poll();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(budget.waiting(), 2u);
  budget.give_back_turn();
  io.restart();
  io.poll();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c"}));
  budget.give_back_turn();
  budget.give_back_turn();
  io.restart();
  io.poll();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(budget.turns_in_use(), 1u) << "four served, three given back";
  budget.give_back_turn();
  EXPECT_EQ(budget.turns_in_use(), 0u);
}

TEST(PartBudget, AFormThatLeavesWhileWaitingHandsOnItsTurn) {
  PartBudget budget({0, 1});
  asio::io_context holder;
  asio::co_spawn(holder, budget.take_turn(), asio::detached);
  holder.poll();
  ASSERT_EQ(budget.turns_in_use(), 1u);
  {
    asio::io_context io;
    asio::co_spawn(io, budget.take_turn(), asio::detached);
    io.poll();
    EXPECT_EQ(budget.waiting(), 1u);
    budget.give_back_turn();  // granted to the waiter, whose wake-up never runs
  }                           // the io_context goes with the waiting coroutine
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.turns_in_use(), 0u);
  bool served = false;
  asio::co_spawn(
      holder,
      [&]() -> asio::awaitable<void> {
        co_await budget.take_turn();
        served = true;
      },
      asio::detached);
  holder.restart();
  holder.poll();
  EXPECT_TRUE(served);
  budget.give_back_turn();
}

}  // namespace
}  // namespace quillmere::upload
