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

constexpr std::uint64_t mib = 1024 * 1024;

TEST(PartBudget, TheBudgetIsTheSmallerOfAFixedFigureAndAShareOfMemoryButHoldsOneLargeForm) {
  constexpr std::uint64_t gib = 1024 * mib;
  const struct {
    std::uint64_t memory;
    std::uint64_t budget;
  } cases[] = {
      {64 * gib, 64 * mib},    // the fixed figure
      {0, 64 * mib},           // memory unknown
      {1792 * mib, 56 * mib},  // a share of memory
      {512 * mib, 48 * mib},   // a form of the most parts beside the reserve
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(PartBudget::bytes_for(c.memory), c.budget);
  }
  EXPECT_GE(PartBudget::bytes_for(1) - PartBudget::ordinary_reserve_bytes,
            max_part_bookkeeping_bytes);
}

// A form takes only what is left, and a form beyond an ordinary one only
// what is left beside the reserve; what is given back can be taken again.
TEST(PartBudget, LargeFormsLeaveTheReserveToOrdinaryOnes) {
  constexpr std::uint64_t ordinary = PartBudget::ordinary_form_bytes;
  PartBudget budget(4 * ordinary, 2 * ordinary);
  EXPECT_TRUE(budget.try_take(ordinary, 0)) << "an ordinary form";
  EXPECT_TRUE(budget.try_take(ordinary, ordinary)) << "growing large, beside the reserve";
  EXPECT_FALSE(budget.try_take(1, 2 * ordinary)) << "a large form may not take the reserve";
  EXPECT_TRUE(budget.try_take(ordinary, 0)) << "an ordinary form may";
  EXPECT_FALSE(budget.try_take(ordinary + 1, 0)) << "more than is left";
  EXPECT_TRUE(budget.try_take(ordinary, 0));
  EXPECT_FALSE(budget.try_take(1, 0)) << "nothing is left";
  EXPECT_EQ(budget.in_use(), 4 * ordinary);
  budget.give_back(3 * ordinary);
  EXPECT_EQ(budget.in_use(), ordinary);
  EXPECT_TRUE(budget.try_take(ordinary, 2 * ordinary));
  EXPECT_FALSE(budget.try_take(1, 3 * ordinary));
}

// Threads that take at once share the budget exactly: as many takes succeed
// as it holds, never one more.
TEST(PartBudget, ThreadsTakingAtOnceNeverTakeMoreThanItHolds) {
  constexpr int threads = 8;
  constexpr int tries = 20000;
  constexpr std::uint64_t capacity = 50000;
  PartBudget budget(capacity, 0);
  std::vector<int> taken(threads, 0);
  {
    std::vector<std::jthread> takers;
    for (int t = 0; t < threads; ++t) {
      takers.emplace_back([&, t] {
        for (int i = 0; i < tries; ++i) taken[t] += budget.try_take(1, 0) ? 1 : 0;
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
