// The receive buffers of every upload come from one process-wide budget, so
// that however many clients upload at once the memory their bodies take is
// bounded. An upload that finds the budget spent waits for a buffer in turn;
// its socket is simply not read meanwhile, so TCP holds its client back, and
// nothing fails. Buffers are taken from the system directly and, beyond a
// few kept for the next upload, given back to it as soon as they are free,
// so the memory goes back after a burst. A buffer the system refuses (its
// address space is used up, say) fails the upload that asked for it: no
// buffer of another upload's would come back for it to wait for.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmere::upload {

class BufferPool {
 public:
  /// Large enough that one read moves much data; whole pages, so that the
  /// kernel copies whole pages into the page cache.
  static constexpr std::size_t buffer_bytes = 1024 * 1024;
  /// The budget is the smaller of this and a share of physical memory:
  /// 192 MiB keeps 48 uploads at full speed with four buffers each (more
  /// than any disk here needs to stay busy), while a small machine's share
  /// keeps the server from pressing on its memory.
  static constexpr std::uint64_t max_budget_bytes = 192 * 1024 * 1024;
  static constexpr std::uint64_t physical_memory_share = 16;
  /// However small the machine, a few uploads can go on at once.
  static constexpr std::size_t min_buffers = 8;
  /// Free buffers kept for the next upload; the rest go back to the system.
  static constexpr std::size_t kept_idle = 8;

  /// The budget for a machine of `physical_memory` bytes (0: unknown, the
  /// fixed figure holds).
  static std::size_t buffers_for(std::uint64_t physical_memory);

  explicit BufferPool(std::size_t capacity);
  /// Every buffer must have come back.
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  /// A buffer at once, or nullptr when the budget is spent, the system
  /// refuses one, or uploads are already waiting for one (they come first).
  char* try_take();

  /// A buffer, waiting in the order of asking until one is free. Throws
  /// std::bad_alloc when the budget has room but the system refuses the
  /// memory. The caller's executor must run one handler at a time (a
  /// serving thread's).
  boost::asio::awaitable<char*> take();

  /// Gives `buffer` back, to the longest-waiting upload if any.
  void give_back(char* buffer);

  std::size_t capacity() const { return capacity_; }
  /// Buffers out to uploads now.
  std::size_t in_use() const;

 private:
  struct Waiter;
  char* take_locked();
  void abandon(const std::shared_ptr<Waiter>& waiter);
  void grant_locked(char* buffer);

  /// When no upload is left, the allocator's free memory is given back too,
  /// at most this often, so that uploads one after another do not pay for it
  /// each time.
  static constexpr std::chrono::seconds release_interval{1};

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<char*> idle_;
  std::size_t in_use_ = 0;
  std::chrono::steady_clock::time_point last_release_{};
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quillmere::upload
