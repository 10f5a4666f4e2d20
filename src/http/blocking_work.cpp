#include "http/blocking_work.hpp"

namespace quillmere::http {
namespace {

// Enough for a few slow disks' worth of syncs and opens at once; the work is
// waiting on storage, not computing.
constexpr std::size_t blocking_threads = 4;

}  // namespace

asio::thread_pool& blocking_pool() {
  // Never destroyed: a job still queued at exit must not meet a dead pool.
  static auto* pool = new asio::thread_pool(blocking_threads);
  return *pool;
}

void finish_blocking_work() {
  blocking_pool().join();
}

}  // namespace quillmere::http
