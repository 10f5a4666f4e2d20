// What every request holds for its parts until it is answered (their names
// and outcomes, counted by the form reader) comes from one process-wide
// budget, as the body buffers do, so that however many large forms arrive
// at once the memory they keep together is bounded. A request whose next
// part finds the budget spent is refused at once, before anything of it is
// stored, rather than made to wait: what a request holds goes back only
// when it has been answered, so requests that each waited for the others'
// parts to go would wait for good.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillmere::upload {

/// Bytes of part bookkeeping, shared by every request.
class PartBudget {
 public:
  /// The budget is the smaller of this and a share of physical memory:
  /// 64 MiB holds two forms of the most parts a request may send, or
  /// thousands of ordinary ones, at once, and with the body buffers' budget
  /// keeps the server within 300 MiB however many such forms arrive.
  static constexpr std::uint64_t max_budget_bytes = 64 * 1024 * 1024;
  static constexpr std::uint64_t physical_memory_share = 32;
  /// However small the machine, one form of the most parts a request may
  /// send can be received.
  static constexpr std::uint64_t min_budget_bytes = 32 * 1024 * 1024;

  /// The budget for a machine of `physical_memory` bytes (0: unknown, the
  /// fixed figure holds).
  static std::uint64_t bytes_for(std::uint64_t physical_memory);

  explicit PartBudget(std::uint64_t capacity) : capacity_(capacity) {}
  PartBudget(const PartBudget&) = delete;
  PartBudget& operator=(const PartBudget&) = delete;

  /// Takes `bytes` if that many are left; whether it did.
  bool try_take(std::uint64_t bytes);

  /// Gives back `bytes` taken before.
  void give_back(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  /// Bytes held by requests now.
  std::uint64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

 private:
  const std::uint64_t capacity_;
  std::atomic<std::uint64_t> in_use_{0};
};

}  // namespace quillmere::upload
