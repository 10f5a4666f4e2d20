#include "upload/descriptor_budget.hpp"

#include <algorithm>

namespace quillmere::upload {
namespace {

// Kept free of staged files: connections, stored files being sent, folder
// syncs and the event log need descriptors of their own.
constexpr std::size_t min_reserved_descriptors = 64;
// At least this many staged files may be open, however low the limit.
constexpr std::size_t min_budget = 8;

std::size_t budget_under(std::size_t limit) {
  const std::size_t reserved = std::max(min_reserved_descriptors, limit / 4);
  return limit > reserved + min_budget ? limit - reserved : min_budget;
}

}  // namespace

DescriptorBudget::DescriptorBudget(std::size_t open_file_limit)
    : total_(budget_under(open_file_limit)), left_(total_) {}

void DescriptorBudget::take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return left_ > 0; });
  --left_;
}

bool DescriptorBudget::may_keep() const {
  std::lock_guard lock(mutex_);
  return left_ > total_ / 2;
}

void DescriptorBudget::give_back(std::size_t count) {
  if (count == 0) return;
  {
    std::lock_guard lock(mutex_);
    left_ += count;
  }
  freed_.notify_all();
}

}  // namespace quillmere::upload
