/*
 * Lends out page-aligned buffers, allocating until max_buffers exist and then reusing those whose
 * worker jobs have finished.
 */
#include "http/receive_buffers.hpp"

#include <new>

namespace quillmere::http {
namespace {

constexpr std::size_t page_bytes = 4096;

}  // namespace

asio::awaitable<char*> ReceiveBuffers::take() {
  reclaim();
  if (free_.empty() && made_.size() < max_buffers) {
    char* memory = static_cast<char*>(std::aligned_alloc(page_bytes, buffer_bytes));
    if (!memory) throw std::bad_alloc();
    made_.emplace_back(memory);
    co_return memory;
  }
  // Waits for the oldest job; front() needs one in flight, so callers must not be holding every
  // buffer.
  while (free_.empty()) {
    co_await worker_.wait_for(in_flight_.front().second);
    reclaim();
  }
  char* buffer = free_.back();
  free_.pop_back();
  co_return buffer;
}

void ReceiveBuffers::hand_over(char* buffer, std::function<void()> job) {
  worker_.submit(std::move(job));
  // Read after submit, so that the number covers this job when reclaim compares it with
  // finished().
  in_flight_.emplace_back(buffer, worker_.submitted());
}

void ReceiveBuffers::reclaim() {
  while (!in_flight_.empty() && in_flight_.front().second <= worker_.finished()) {
    free_.push_back(in_flight_.front().first);
    in_flight_.pop_front();
  }
}

}  // namespace quillmere::http
