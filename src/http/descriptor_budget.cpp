#include "http/descriptor_budget.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/process_limits.hpp"

namespace quillmere::http {
namespace {

// Kept free of staged files: connections, stored files being sent, folder
// syncs and the event log need descriptors of their own.
constexpr std::size_t min_reserved_descriptors = 64;
// At least this many staged files may be open, however low the limit.
constexpr std::size_t min_budget = 8;

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t total = 0;
  std::size_t left = 0;
};

// Sized on first use, after start-up has raised the limit.
Budget& budget() {
  static Budget* shared = [] {
    auto* b = new Budget;  // never destroyed: workers may still give back at exit
    const std::size_t limit = platform::open_file_limit();
    const std::size_t reserved = std::max(min_reserved_descriptors, limit / 4);
    b->total = limit > reserved + min_budget ? limit - reserved : min_budget;
    b->left = b->total;
    return b;
  }();
  return *shared;
}

}  // namespace

void take_staging_descriptor() {
  Budget& b = budget();
  std::unique_lock lock(b.mutex);
  b.freed.wait(lock, [&] { return b.left > 0; });
  --b.left;
}

bool may_keep_staging_descriptor() {
  Budget& b = budget();
  std::lock_guard lock(b.mutex);
  return b.left > b.total / 2;
}

void give_back_staging_descriptors(std::size_t count) {
  if (count == 0) return;
  Budget& b = budget();
  {
    std::lock_guard lock(b.mutex);
    b.left += count;
  }
  b.freed.notify_all();
}

}  // namespace quillmere::http
