#include "upload/buffer_pool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "platform/memory.hpp"

namespace quillmere::upload {

namespace asio = boost::asio;

// One upload waiting for a buffer. Shared with the wake-up posted to its
// executor, which may arrive after the upload has gone.
struct BufferPool::Waiter {
  explicit Waiter(asio::any_io_executor executor) : wake(executor) {}
  asio::steady_timer wake;
  char* granted = nullptr;  ///< set under the pool's mutex
};

std::size_t BufferPool::buffers_for(std::uint64_t physical_memory) {
  std::uint64_t budget = max_budget_bytes;
  if (physical_memory > 0) budget = std::min(budget, physical_memory / physical_memory_share);
  return std::max<std::size_t>(min_buffers, static_cast<std::size_t>(budget / buffer_bytes));
}

BufferPool::BufferPool(std::size_t capacity) : capacity_(capacity) {}

BufferPool::~BufferPool() {
  assert(in_use_ == 0 && "a receive buffer outlived its pool");
  for (char* buffer : idle_) platform::release_pages(buffer, buffer_bytes);
}

// A buffer, or nullptr when the budget is spent; std::bad_alloc when the
// system refuses one within it, since waiting would then be for a buffer
// that nobody holds.
char* BufferPool::take_locked() {
  if (!idle_.empty()) {
    char* buffer = idle_.back();
    idle_.pop_back();
    ++in_use_;
    return buffer;
  }
  if (in_use_ + idle_.size() >= capacity_) return nullptr;
  auto* buffer = static_cast<char*>(platform::allocate_pages(buffer_bytes));
  if (!buffer) throw std::bad_alloc();
  ++in_use_;
  return buffer;
}

char* BufferPool::try_take() {
  std::lock_guard lock(mutex_);
  if (!waiters_.empty()) return nullptr;
  try {
    return take_locked();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the caller may go on with what it holds, or wait in take()
  }
}

asio::awaitable<char*> BufferPool::take() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      if (char* buffer = take_locked()) co_return buffer;
    }
    waiter->wake.expires_at(asio::steady_timer::time_point::max());
    waiters_.push_back(waiter);
  }
  // A coroutine destroyed while it waits (at a stop) leaves the queue, and
  // hands on a buffer granted to it meanwhile.
  struct Leave {
    BufferPool& pool;
    const std::shared_ptr<Waiter>& waiter;
    bool served = false;
    ~Leave() {
      if (!served) pool.abandon(waiter);
    }
  } leave{*this, waiter};
  // The wake-up is posted to this executor, which runs one handler at a time:
  // it cannot arrive before this wait has begun.
  co_await waiter->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  leave.served = true;
  std::lock_guard lock(mutex_);
  co_return waiter->granted;
}

void BufferPool::grant_locked(char* buffer) {
  std::shared_ptr<Waiter> waiter = std::move(waiters_.front());
  waiters_.pop_front();
  waiter->granted = buffer;
  asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
}

void BufferPool::give_back(char* buffer) {
  bool burst_over = false;
  {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty()) {
      grant_locked(buffer);  // stays in use, by another upload
      return;
    }
    --in_use_;
    if (idle_.size() < kept_idle) {
      idle_.push_back(buffer);
    } else {
      platform::release_pages(buffer, buffer_bytes);
    }
    const auto now = std::chrono::steady_clock::now();
    if (in_use_ == 0 && now - last_release_ >= release_interval) {
      last_release_ = now;
      burst_over = true;
    }
  }
  // The last upload has gone: what the allocator holds of the requests'
  // bookkeeping goes back to the system too.
  if (burst_over) platform::release_free_memory();
}

void BufferPool::abandon(const std::shared_ptr<Waiter>& waiter) {
  char* granted = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end()) {
      waiters_.erase(it);
      return;
    }
    granted = std::exchange(waiter->granted, nullptr);
  }
  if (granted) give_back(granted);
}

std::size_t BufferPool::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace quillmere::upload
