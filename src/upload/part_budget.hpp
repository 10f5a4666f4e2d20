// What every request holds for its parts until it is answered (their names
// and outcomes, counted by the form reader) comes from one process-wide
// budget, as the body buffers do, so that however many large forms arrive
// at once the memory they keep together is bounded. A request whose next
// part finds the budget spent is refused at once, before anything of it is
// stored, rather than made to wait: what a request holds goes back only
// when it has been answered, so requests that each waited for the others'
// parts to go would wait for good. Part of the budget is kept for ordinary
// forms, so that a person's upload of a few files is not refused because
// other clients send hundreds of thousands of parts.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillmere::upload {

/// Bytes of part bookkeeping, shared by every request.
class PartBudget {
 public:
  /// The budget is the smaller of this and a share of physical memory:
  /// 64 MiB holds a form of the most parts a request may send beside
  /// thousands of ordinary ones, and with the body buffers' budget keeps the
  /// server within 300 MiB however many large forms arrive at once.
  static constexpr std::uint64_t max_budget_bytes = 64 * 1024 * 1024;
  static constexpr std::uint64_t physical_memory_share = 32;
  /// A form that holds no more than this is ordinary: about 8 000 files with
  /// short names, more than a person picks in a browser.
  static constexpr std::uint64_t ordinary_form_bytes = 1024 * 1024;
  /// Kept for ordinary forms: at least 16 of them, whatever the large ones
  /// hold, and thousands of the usual few files.
  static constexpr std::uint64_t ordinary_reserve_bytes = 16 * 1024 * 1024;
  /// However small the machine, one form of the most parts a request may
  /// send can be received beside the reserve.
  static constexpr std::uint64_t min_budget_bytes = 32 * 1024 * 1024 + ordinary_reserve_bytes;

  /// The budget for a machine of `physical_memory` bytes (0: unknown, the
  /// fixed figure holds).
  static std::uint64_t bytes_for(std::uint64_t physical_memory);

  /// A budget of `capacity` bytes, of which `reserve` are kept for ordinary
  /// forms.
  PartBudget(std::uint64_t capacity, std::uint64_t reserve)
      : capacity_(capacity), reserve_(reserve) {}
  PartBudget(const PartBudget&) = delete;
  PartBudget& operator=(const PartBudget&) = delete;

  /// Takes `bytes` for a form that holds `held` already, if that many are
  /// left to it: a form that would hold more than ordinary_form_bytes may
  /// not take the reserve. Whether it took them.
  bool try_take(std::uint64_t bytes, std::uint64_t held);

  /// Gives back `bytes` taken before.
  void give_back(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  /// Bytes held by requests now.
  std::uint64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

 private:
  const std::uint64_t capacity_;
  const std::uint64_t reserve_;
  std::atomic<std::uint64_t> in_use_{0};
};

}  // namespace quillmere::upload
