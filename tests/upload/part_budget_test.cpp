// The budget every request's part bookkeeping comes from: it follows the
// machine, never less than one request of the most parts needs, and serving
// threads taking from it at once never take more than it holds.
#include "upload/part_budget.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "upload/form_reader.hpp"

namespace quillmere::upload {
namespace {

TEST(PartBudget, TheBudgetIsTheSmallerOfAFixedFigureAndAShareOfMemoryButHoldsOneRequest) {
  constexpr std::uint64_t mib = 1024 * 1024;
  constexpr std::uint64_t gib = 1024 * mib;
  const struct {
    std::uint64_t memory;
    std::uint64_t budget;
  } cases[] = {
      {64 * gib, 64 * mib},                     // the fixed figure
      {0, 64 * mib},                            // memory unknown
      {1536 * mib, 48 * mib},                   // a share of memory
      {512 * mib, max_part_bookkeeping_bytes},  // one request of the most parts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(PartBudget::bytes_for(c.memory), c.budget);
  }
}

TEST(PartBudget, TakesOnlyWhatIsLeftAndGetsBackWhatIsGivenBack) {
  PartBudget budget(100);
  EXPECT_TRUE(budget.try_take(60));
  EXPECT_FALSE(budget.try_take(41));
  EXPECT_TRUE(budget.try_take(40));
  EXPECT_FALSE(budget.try_take(1));
  budget.give_back(60);
  EXPECT_EQ(budget.in_use(), 40u);
  EXPECT_TRUE(budget.try_take(60));
}

// Threads that take at once share the budget exactly: as many takes succeed
// as it holds, never one more.
TEST(PartBudget, ThreadsTakingAtOnceNeverTakeMoreThanItHolds) {
  constexpr int threads = 8;
  constexpr int tries = 20000;
  constexpr std::uint64_t capacity = 50000;
  PartBudget budget(capacity);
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

}  // namespace
}  // namespace quillmere::upload
