#include "upload/part_budget.hpp"

#include <algorithm>

namespace quillmere::upload {

std::uint64_t PartBudget::bytes_for(std::uint64_t physical_memory) {
  std::uint64_t budget = max_budget_bytes;
  if (physical_memory > 0) budget = std::min(budget, physical_memory / physical_memory_share);
  return std::max(min_budget_bytes, budget);
}

bool PartBudget::try_take(std::uint64_t bytes, std::uint64_t held) {
  const bool ordinary = held + bytes <= ordinary_form_bytes;
  const std::uint64_t limit = ordinary ? capacity_ : capacity_ - std::min(reserve_, capacity_);
  std::uint64_t in_use = in_use_.load(std::memory_order_relaxed);
  do {
    if (in_use > limit || bytes > limit - in_use) return false;
  } while (!in_use_.compare_exchange_weak(in_use, in_use + bytes, std::memory_order_relaxed));
  return true;
}

void PartBudget::give_back(std::uint64_t bytes) {
  in_use_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace quillmere::upload
