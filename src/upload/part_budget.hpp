// What every request holds for its parts until it is answered (their names
// and outcomes, counted by the form reader) comes from one process-wide
// budget, as the body buffers do, so that however many forms of many parts
// arrive at once the memory they keep together is bounded.
//
// An ordinary form, one that holds no more than ordinary_form_bytes, takes
// what it needs from a shared pool as its parts arrive and never waits; when
// the pool is spent it is refused at once, before anything of it is stored.
// A form that grows beyond that needs a turn, which lets it hold up to what
// one request may hold (max_part_bookkeeping_bytes) and which it keeps until
// it has been answered; forms wait for a turn in the order they asked, their
// sockets unread meanwhile, so that TCP holds their clients back. A form
// with a turn never waits for the budget again, so it always comes to its
// end and hands the turn on: however many forms wait, none waits for good
// on another that waits, as would happen if each could wait, holding some,
// for the others' parts to go.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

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
  /// A form that holds no more than this is ordinary: about 1 100 files with
  /// short names, more than a person picks in a browser but for a folder of
  /// photographs.
  static constexpr std::uint64_t ordinary_form_bytes = 128 * 1024;
  /// What a turn lets one form hold, all its parts counted.
  static constexpr std::uint64_t turn_bytes = 32 * 1024 * 1024;
  /// At least this much is left to ordinary forms beside the turns: 128
  /// ordinary forms of the most parts at once, thousands of a few files.
  static constexpr std::uint64_t min_ordinary_bytes = 16 * 1024 * 1024;

  /// How a budget is shared out.
  struct Size {
    std::uint64_t ordinary_bytes;  ///< the pool every form's first parts come from
    std::size_t turns;             ///< forms beyond ordinary at once
  };

  /// The budget for a machine of `physical_memory` bytes (0: unknown, the
  /// fixed figure holds): one turn at least, and the rest to ordinary forms.
  static Size size_for(std::uint64_t physical_memory);

  explicit PartBudget(Size size);
  /// Every turn must have been given back.
  ~PartBudget();
  PartBudget(const PartBudget&) = delete;
  PartBudget& operator=(const PartBudget&) = delete;

  /// Takes `bytes` from the ordinary pool if that many are left; whether it
  /// did.
  bool try_take(std::uint64_t bytes);

  /// Gives back `bytes` taken from the ordinary pool.
  void give_back(std::uint64_t bytes);

  /// A turn, waiting in the order of asking until one is free. The caller's
  /// executor must run one handler at a time (a serving thread's).
  boost::asio::awaitable<void> take_turn();

  /// Gives a turn back, to the longest-waiting form if any.
  void give_back_turn();

  /// Bytes of the ordinary pool held now.
  std::uint64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
  /// Turns held now.
  std::size_t turns_in_use() const;
  /// Forms waiting for a turn now.
  std::size_t waiting() const;

 private:
  struct Waiter;
  void abandon(const std::shared_ptr<Waiter>& waiter);

  const Size size_;
  std::atomic<std::uint64_t> in_use_{0};
  mutable std::mutex mutex_;
  std::size_t turns_in_use_ = 0;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quillmere::upload
