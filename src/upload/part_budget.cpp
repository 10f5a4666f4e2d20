#include "upload/part_budget.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cassert>

#include "platform/memory.hpp"

namespace quillmere::upload {

namespace asio = boost::asio;

// One form waiting for a turn. Shared with the wake-up posted to its
// executor, which may arrive after the form has gone.
struct PartBudget::Waiter {
  explicit Waiter(asio::any_io_executor executor) : wake(executor) {}
  asio::steady_timer wake;
  bool granted = false;  ///< set under the budget's mutex
};

PartBudget::Size PartBudget::size_for(std::uint64_t physical_memory) {
  std::uint64_t budget = max_budget_bytes;
  if (physical_memory > 0) budget = std::min(budget, physical_memory / physical_memory_share);
  budget = std::max(budget, turn_bytes + min_ordinary_bytes);
  const std::size_t turns = static_cast<std::size_t>((budget - min_ordinary_bytes) / turn_bytes);
  return {budget - turns * turn_bytes, turns};
}

PartBudget::PartBudget(Size size) : size_(size) {}

PartBudget::~PartBudget() {
  assert(turns_in_use_ == 0 && "a turn outlived its budget");
}

bool PartBudget::try_take(std::uint64_t bytes) {
  std::uint64_t held = in_use_.load(std::memory_order_relaxed);
  do {
    if (bytes > size_.ordinary_bytes - held) return false;
  } while (!in_use_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void PartBudget::give_back(std::uint64_t bytes) {
  in_use_.fetch_sub(bytes, std::memory_order_relaxed);
}

asio::awaitable<void> PartBudget::take_turn() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty() && turns_in_use_ < size_.turns) {
      ++turns_in_use_;
      co_return;
    }
    waiter->wake.expires_at(asio::steady_timer::time_point::max());
    waiters_.push_back(waiter);
  }
  // A coroutine destroyed while it waits (at a stop) leaves the queue, and
  // hands on a turn granted to it meanwhile.
  struct Leave {
    PartBudget& budget;
    const std::shared_ptr<Waiter>& waiter;
    bool served = false;
    ~Leave() {
      if (!served) budget.abandon(waiter);
    }
  } leave{*this, waiter};
  // The wake-up is posted to this executor, which runs one handler at a time:
  // it cannot arrive before this wait has begun.
  co_await waiter->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  leave.served = true;
}

void PartBudget::give_back_turn() {
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      --turns_in_use_;
    } else {
      // Stays in use, by the form that waited longest.
      std::shared_ptr<Waiter> waiter = std::move(waiters_.front());
      waiters_.pop_front();
      waiter->granted = true;
      asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
    }
  }
  // The form's parts were held by the threads of its disk work, each in an
  // allocator arena of its own: freed, they would stay with those arenas,
  // and the forms that take turns one after another would each leave tens
  // of MiB behind. They go back to the system instead.
  platform::release_free_memory();
}

void PartBudget::abandon(const std::shared_ptr<Waiter>& waiter) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end()) {
      waiters_.erase(it);
      return;
    }
    if (!waiter->granted) return;
    waiter->granted = false;
  }
  give_back_turn();
}

std::size_t PartBudget::turns_in_use() const {
  std::lock_guard lock(mutex_);
  return turns_in_use_;
}

std::size_t PartBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace quillmere::upload
